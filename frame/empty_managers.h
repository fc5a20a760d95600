// Managers without behaviour of their own: they are registered so that scripts can hold them.
#pragma once

#include "frame/base.h"

namespace frame {

class SecurityManager : public Manager {};
class SocialManager : public Manager {};
class TeachManager : public Manager {};
class AdManager : public Manager {};

}  // namespace frame
