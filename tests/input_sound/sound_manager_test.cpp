/*
 * Drives the sound manager and the effect component in a simulated world and judges them by the
 * mixer's play history and the sources' volumes. The fixture writes short WAV files into a
 * temporary content folder, sets up a camera and adds the manager; a test then calls the manager,
 * steps frames and reads the result. An effect tied to an object takes its volume from whether
 * that object is in view, which is known only after frames have been drawn, so tests step frames
 * after placing or moving an object and then call ReSetSound. The mixer, the loaded resources and
 * the store are shared by the whole process and are cleared around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "frame/data_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "input_sound/input_sound_types.h"
#include "input_sound/sound_manager.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/sound_file.h"

using engine::AudioMixer;
using input_sound::SoundManager;
using input_sound::soundeff;
using testing_support::writeWav;

namespace {

struct SoundTest : frame_test::FrameTest {
  testing_support::TempDir dir;
  SoundManager* sound = nullptr;

  // With withManager false no manager is added and sound stays null, so tests on such a fixture
  // must not use it.
  explicit SoundTest(bool withManager = true) {
    input_sound::registerInputSoundTypes();
    frame::DataManager::closeStore();
    AudioMixer::instance().reset();
    engine::BuiltinResources::UnloadAll();
    // Set before the clips are written, because their paths are built from the resource folder.
    // The lengths matter: click (0.05 s) must end within a few frames, while bird (1 s) must
    // outlast a fade in and a fade out, 28 frames or about 0.47 s in the longest test.
    tw->platform().contentFolder = dir.str();
    engine::ui::setScreenSize({1080, 1920});
    writeWav(engine::BuiltinResources::folder() / "Sound/main_theme.wav", 2.0f);
    writeWav(engine::BuiltinResources::folder() / "Sound/town.wav", 2.0f);
    writeWav(engine::BuiltinResources::folder() / "Sound/click.wav", 0.05f);
    writeWav(engine::BuiltinResources::folder() / "Sound/bird.wav", 1.0f);
    auto* cam = engine::GameObject::create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<engine::Camera>();
    if (withManager) {
      frame::AppFacade::Instance().AddManager(frame::ManagerName::Sound, "SoundManager");
      sound = frame::AppFacade::Instance().GetManager<SoundManager>(frame::ManagerName::Sound);
      tw.frames(1);  // its first frame makes the music source
    }
  }
  ~SoundTest() override {
    AudioMixer::instance().reset();
    engine::BuiltinResources::UnloadAll();
    frame::DataManager::closeStore();
  }
  // Records stand in the order the sounds started. A record's end is negative while the sound
  // still plays and zero or more once it has stopped.
  const std::vector<engine::PlayRecord>& played() const { return AudioMixer::instance().history(); }
  // A drawable object with a visibility probe, in view at (0, 0) or out of it far to the right.
  engine::GameObject* interactive(const char* name, bool inView) {
    auto* go = engine::GameObject::create(name);
    go->transform()->setPosition({inView ? 0.0f : 100.0f, 0, 0});
    go->AddComponent<engine::SpriteRenderer>();
    go->AddComponent<input_sound::SoundIsinCamera>();
    return go;
  }
  // SetAudio looks the object up by name and settles the starting volume at once, so the object
  // must exist and have been through its frames before this call. The result does not own the
  // effect; a test that expects it to go keeps a Ref to its object instead.
  soundeff* tiedEffect(const char* clip, const char* objectName, bool fade, float volume) {
    auto* se = engine::GameObject::create("effect")->AddComponent<soundeff>();
    se->SetAudio(engine::AudioClip::loadResource(clip), objectName, fade, volume);
    return se;
  }
};

// A switch is on when its key is absent or holds exactly 1. Other numbers mean off, so 2 and -1
// are not taken as true. In a failure message 99 stands for the absent key.
TEST_F(SoundTest, SwitchesComeFromTheStoreEachTime) {
  const struct {
    std::optional<int> stored;
    bool on;
  } cases[] = {{std::nullopt, true}, {1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    auto& store = frame::DataManager::store();
    // Both keys go first, so the case without a stored value does not see what the previous case
    // wrote.
    store.DeleteKey(SoundManager::kBackSoundKey);
    store.DeleteKey(SoundManager::kSoundEffectKey);
    if (c.stored) {
      store.SetInt(SoundManager::kBackSoundKey, *c.stored);
      store.SetInt(SoundManager::kSoundEffectKey, *c.stored);
    }
    EXPECT_EQ(sound->CanPlayBackSound(), c.on) << c.stored.value_or(99);
    EXPECT_EQ(sound->CanPlaySoundEffect(), c.on) << c.stored.value_or(99);
  }
}

TEST_F(SoundTest, StartUpGivesTheManagerAMusicSourceAndEars) {
  ASSERT_NE(sound->audio.get(), nullptr);
  EXPECT_EQ(sound->audio->gameObject(), sound->gameObject());
  EXPECT_FLOAT_EQ(sound->audio->volume, 0.6f);
  EXPECT_NE(sound->gameObject()->GetComponent<engine::AudioListener>(), nullptr);
}

TEST_F(SoundTest, PlayBacksoundStartsLoopsAndStops) {
  sound->PlayBacksound("Sound/main_theme", true);
  tw.frames(2);
  ASSERT_EQ(played().size(), 1u);
  EXPECT_EQ(played()[0].clip, "main_theme");
  EXPECT_TRUE(played()[0].loop);
  EXPECT_FLOAT_EQ(played()[0].volume, 0.6f);
  EXPECT_TRUE(sound->audio->isPlaying());

  // The same music again changes nothing: no restart.
  sound->PlayBacksound("Sound/main_theme", true);
  tw.frames(1);
  EXPECT_EQ(played().size(), 1u);
  EXPECT_LT(played()[0].end, 0);

  // Another piece replaces it.
  sound->PlayBacksound("Sound/town", true);
  tw.frames(1);
  ASSERT_EQ(played().size(), 2u);
  EXPECT_GE(played()[0].end, 0);
  EXPECT_EQ(played()[1].clip, "town");

  // Any name with canPlay false stops the music and drops its clip.
  sound->PlayBacksound("Sound/anything", false);
  // The name is not looked at when canPlay is false: there is no file called "anything", and the
  // music stops all the same.
  EXPECT_FALSE(sound->audio->isPlaying());
  EXPECT_EQ(sound->audio->clip.get(), nullptr);
}

// The switch is checked before canPlay, so with the store at 0 even a request to stop returns
// early and main_theme plays on. The test then stops the source by hand, so that a town that did
// start would show up as playing.
TEST_F(SoundTest, WithTheMusicSwitchOffPlayBacksoundNeitherStartsNorStops) {
  sound->PlayBacksound("Sound/main_theme", true);
  frame::DataManager::store().SetInt(SoundManager::kBackSoundKey, 0);
  sound->PlayBacksound("Sound/main_theme", false);
  EXPECT_TRUE(sound->audio->isPlaying());
  sound->audio->Stop();
  sound->PlayBacksound("Sound/town", true);
  EXPECT_FALSE(sound->audio->isPlaying());
  EXPECT_EQ(played().size(), 1u);
}

// The new volume does not start a new record: it is noted as a change on the one already playing,
// once a frame has passed. The two frames before it let the music reach the mixer at its first
// volume.
TEST_F(SoundTest, PlaySoundValueSetsTheMusicVolume) {
  sound->PlayBacksound("Sound/main_theme", true);
  tw.frames(2);
  sound->PlaySoundValue(0.25f);
  tw.frames(1);
  ASSERT_EQ(played()[0].volumeChanges.size(), 1u);
  EXPECT_FLOAT_EQ(played()[0].volumeChanges[0].volume, 0.25f);
}

TEST_F(SoundTest, OneShotEffectsFollowTheirSwitch) {
  engine::AudioClip* click = sound->LoadAudioClip("Sound/click");
  ASSERT_NE(click, nullptr);
  sound->Play(click, {0, 0, -10}, 0.7f);  // at the ears on the manager's object (0, 0, 0): within 10 units
  sound->Play(nullptr, {0, 0, 0}, 1.0f);
  frame::DataManager::store().SetInt(SoundManager::kSoundEffectKey, 0);
  sound->Play(click, {0, 0, 0}, 1.0f);
  tw.frames(2);
  // Of the three calls only the first leaves a record; the null clip and the call made with the
  // switch off leave none.
  ASSERT_EQ(played().size(), 1u);
  EXPECT_EQ(played()[0].clip, "click");
  // The click is 10 units from the ears. Loudness falls in a straight line from full at 1 unit to
  // nothing at 500, so the factor is 1 - (10 - 1) / (500 - 1), about 0.982, and 0.7 becomes about
  // 0.687.
  EXPECT_NEAR(played()[0].volume, 0.7f * (1.0f - 9.0f / 499.0f), 1e-4);
}

TEST_F(SoundTest, ClipsAreCachedByPathAndMissingOnesLogged) {
  engine::AudioClip* a = sound->LoadAudioClip("Sound/bird");
  EXPECT_EQ(sound->LoadAudioClip("Sound/bird"), a);
  EXPECT_EQ(sound->sounds.size(), 1u);
  // Capturing starts after the successful loads, so the lines found below come from the missing
  // clip. A failed path gets no entry in sounds.
  engine::log::Capture capture;
  EXPECT_EQ(sound->LoadAudioClip("Sound/none"), nullptr);
  EXPECT_EQ(sound->sounds.count("Sound/none"), 0u);
  EXPECT_FALSE(capture.lines().empty());
  // A missing clip plays nothing.
  sound->PlayBacksound("Sound/none", true);
  tw.frames(2);
  EXPECT_TRUE(played().empty());
}

TEST_F(SoundTest, SetAudioMovesTheMusicToTheMainCamera) {
  sound->SetAudio();
  engine::GameObject* cam = engine::Camera::main()->gameObject();
  EXPECT_EQ(sound->audio->gameObject(), cam);
  EXPECT_NE(cam->GetComponent<engine::AudioListener>(), nullptr);
  sound->SetAudio();  // nothing added twice
  EXPECT_EQ(cam->GetComponents(*engine::registry().find<engine::AudioSource>()).size(), 1u);
}

// The same world without a sound manager, for effects that have to manage alone.
struct NoManagerTest : SoundTest {
  NoManagerTest() : SoundTest(false) {}
};

// Farm is out of view, yet the effect is heard at full volume: with no manager to register with,
// neither visibility nor the given 0.4 is applied.
TEST_F(NoManagerTest, WithoutASoundManagerAnEffectPlaysAtOnce) {
  interactive("Farm", false);
  tw.frames(2);
  soundeff* se = tiedEffect("Sound/bird", "Farm", true, 0.4f);
  EXPECT_TRUE(se->audiosound->isPlaying());
  EXPECT_FLOAT_EQ(se->GetVolum(), 1.0f);  // the source's default, not the effect's volume
  EXPECT_EQ(se->main.get(), nullptr);
}

// The effect enters the manager's list as soon as SetAudio runs, even though no object has the
// name. Within two frames it destroys its own object and leaves the list, without having reached
// the mixer.
TEST_F(SoundTest, AnEffectTiedToNothingIsDestroyedUnheard) {
  soundeff* se = tiedEffect("Sound/bird", "NoSuchObject", true, 1.0f);
  engine::Ref<engine::GameObject> obj = se->gameObject();
  EXPECT_EQ(sound->soundlis.size(), 1u);
  tw.frames(2);
  EXPECT_FALSE(obj);
  EXPECT_TRUE(sound->soundlis.empty());
  EXPECT_TRUE(played().empty());
}

TEST_F(SoundTest, AnEffectOffScreenPlaysSilentlyAndFadesInOnceSeen) {
  for (const bool fade : {true, false}) {
    SCOPED_TRACE(fade ? "fading" : "jumping");
    // Each round uses its own name because the first object stays in the world, and the effect
    // finds its object by name.
    engine::GameObject* shop = interactive(fade ? "Shop" : "Mill", false);
    tw.frames(2);
    soundeff* se = tiedEffect("Sound/bird", shop->name().c_str(), fade, 0.8f);
    EXPECT_TRUE(se->audiosound->isPlaying());
    EXPECT_FLOAT_EQ(se->GetVolum(), 0.0f);
    EXPECT_EQ(se->GetSoungObj(), shop);

    shop->transform()->setPosition({0, 0, 0});
    tw.frames(2);  // drawn at the end of one frame, seen by the probe in the next
    sound->ReSetSound();
    std::vector<float> volumes;
    for (int i = 0; i < 12; ++i) {
      tw.frames(1);
      volumes.push_back(se->GetVolum());
    }
    // A fade covers the volume in ten equal steps: 0.8 / 10 is 0.08, so the first frame gives 0.08
    // and the tenth 0.8. Twelve frames leave two to show that it stops there. Without fading the
    // full volume is there by the first reading.
    if (fade) {
      // One step per frame at 60 frames a second (each wait of 0.01 s takes a frame).
      for (int k = 1; k <= 10; ++k) EXPECT_NEAR(volumes[static_cast<std::size_t>(k - 1)], 0.08f * static_cast<float>(k), 1e-5);
      EXPECT_FLOAT_EQ(volumes.back(), 0.8f);
    } else {
      EXPECT_FLOAT_EQ(volumes.front(), 0.8f);
    }

    // Out of view again: faded out (or cut) to silence; it keeps playing.
    shop->transform()->setPosition({100, 0, 0});
    tw.frames(2);
    sound->ReSetSound();
    tw.frames(12);
    EXPECT_FLOAT_EQ(se->GetVolum(), 0.0f);
    EXPECT_TRUE(se->audiosound->isPlaying());
    // The effect is removed and given a frame to go, so the next round starts without it.
    se->RemoveSound();
    tw.frames(1);
  }
}

TEST_F(SoundTest, AnEffectInViewPlaysAtItsVolumeAndGoesWhenItsSoundEnds) {
  engine::GameObject* well = interactive("Well", true);
  tw.frames(2);
  soundeff* se = tiedEffect("Sound/click", "Well", false, 0.5f);  // 0.05 s
  engine::Ref<engine::GameObject> obj = se->gameObject();
  EXPECT_FLOAT_EQ(se->GetVolum(), 0.5f);
  EXPECT_FLOAT_EQ(se->sValue(), 0.5f);
  EXPECT_FALSE(se->SD_type());
  // Six frames at 60 a second are 0.1 s, twice the clip's length. Once its source has stopped, the
  // effect destroys its object and drops out of soundlis.
  tw.frames(6);  // 0.1 s
  EXPECT_FALSE(obj);
  EXPECT_TRUE(sound->soundlis.empty());
  ASSERT_EQ(played().size(), 1u);
  EXPECT_EQ(played()[0].clip, "click");
  (void)well;
}

TEST_F(SoundTest, ReSetSoundSkipsEffectsWithoutAnObjectAndDestroyedOnes) {
  interactive("Tower", true);
  tw.frames(2);
  soundeff* kept = tiedEffect("Sound/bird", "Tower", true, 1.0f);
  soundeff* gone = tiedEffect("Sound/bird", "Tower", true, 1.0f);
  soundeff* loose = tiedEffect("Sound/bird", "Nowhere", true, 1.0f);
  // Destroyed at once and without a frame, so ReSetSound runs straight after the loss. No frame
  // may be stepped before the checks below either: loose has no object and would be destroyed, as
  // the test of an untied effect shows.
  engine::DestroyImmediate(gone->gameObject());
  kept->SetVolum(0.3f);
  sound->ReSetSound();  // in view, fading, volume above 0: straight to full
  EXPECT_FLOAT_EQ(kept->GetVolum(), 1.0f);
  EXPECT_FLOAT_EQ(loose->GetVolum(), 1.0f);  // untouched: the source's default
  EXPECT_FALSE(sound->fading(kept));
}

// The fade is under way as soon as ReSetSound returns. Three frames are fewer than the ten a fade
// in takes, so it is the loss of the effect that ends it here, not its completion.
TEST_F(SoundTest, AFadeOfADestroyedEffectIsDropped) {
  engine::GameObject* hut = interactive("Hut", true);
  tw.frames(2);
  soundeff* se = tiedEffect("Sound/bird", "Hut", true, 1.0f);
  hut->transform()->setPosition({100, 0, 0});
  tw.frames(2);
  sound->ReSetSound();
  EXPECT_TRUE(sound->fading(se));
  se->RemoveSound();
  tw.frames(3);
  EXPECT_FALSE(sound->fading(se));
}

}  // namespace
