// Registers the story cutscenes' classes with the type registry, once; registers the frame's classes first.
#pragma once

namespace story {

void registerStoryTypes();

}  // namespace story
