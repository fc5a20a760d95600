/*
 * Answers the game manager's two server address queries from the AppConst settings.
 */
#include "frame/pending_managers.h"

#include "frame/app_const.h"

namespace frame {

std::string GameManager::GetWebServerUrl() const { return AppConst::webServer; }

std::string GameManager::GetStatServerUrl() const { return AppConst::statserver; }

}  // namespace frame
