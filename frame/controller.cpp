/*
 * Routes a message by its name, either to one command or to the views that listed the name. One
 * mutex guards both maps and is held only while they are read or changed. ExecuteCommand copies
 * what it needs under the lock, releases it, and asks listening again before each view is called.
 * Views are plain pointers that the controller does not own, so they have to be removed before
 * they die.
 */
#include "frame/controller.h"

#include <algorithm>

namespace frame {

Controller& Controller::Instance() {
  static Controller instance;
  return instance;
}

void Controller::RegisterCommand(std::string name, CommandFactory command) {
  std::lock_guard lock(m_syncRoot);
  m_commandMap[std::move(name)] = std::move(command);
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& names) {
  if (!view) return;
  std::lock_guard lock(m_syncRoot);
  auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](const auto& e) { return e.first == view; });
  if (it == m_viewCmdMap.end()) it = m_viewCmdMap.insert(m_viewCmdMap.end(), {view, {}});
  // Registering [A, B] and then [B, C] leaves [A, B, C], and the view keeps its place in the
  // delivery order.
  for (const std::string& n : names)
    if (std::find(it->second.begin(), it->second.end(), n) == it->second.end()) it->second.push_back(n);
}

void Controller::ExecuteCommand(const Message& message) {
  CommandFactory factory;
  std::vector<IView*> views;
  {
    std::lock_guard lock(m_syncRoot);
    if (auto it = m_commandMap.find(message.Name); it != m_commandMap.end()) {
      // A copy, so the command may remove or replace its own registration while it runs.
      factory = it->second;
    } else {
      for (const auto& [view, names] : m_viewCmdMap)
        if (std::find(names.begin(), names.end(), message.Name) != names.end()) views.push_back(view);
    }
  }
  // Commands and views may register or remove names themselves, so they run without the lock.
  if (factory) {
    // A factory that yields null ends the delivery too; the views are not tried.
    if (std::unique_ptr<ICommand> command = factory()) command->Execute(message);
    return;
  }
  for (IView* view : views) {
    // A view removed by an earlier view's handler is not called.
    if (listening(view, message.Name)) view->OnMessage(message);
  }
}

// Compares the pointer without following it, so it can be asked about a view that is already
// destroyed.
bool Controller::listening(IView* view, std::string_view name) const {
  std::lock_guard lock(m_syncRoot);
  for (const auto& [v, names] : m_viewCmdMap)
    if (v == view) return std::find(names.begin(), names.end(), name) != names.end();
  return false;
}

void Controller::RemoveCommand(std::string_view name) {
  std::lock_guard lock(m_syncRoot);
  if (auto it = m_commandMap.find(name); it != m_commandMap.end()) m_commandMap.erase(it);
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& names) {
  std::lock_guard lock(m_syncRoot);
  auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](const auto& e) { return e.first == view; });
  if (it == m_viewCmdMap.end()) return;
  std::erase_if(it->second, [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); });
  // With its last name gone the view loses its place; registering again puts it at the end.
  if (it->second.empty()) m_viewCmdMap.erase(it);
}

bool Controller::HasCommand(std::string_view name) const {
  std::lock_guard lock(m_syncRoot);
  return m_commandMap.find(name) != m_commandMap.end();
}

void Controller::RemoveView(IView* view) {
  std::lock_guard lock(m_syncRoot);
  std::erase_if(m_viewCmdMap, [&](const auto& e) { return e.first == view; });
}

// During a delivery this also silences the views still waiting, since listening no longer finds
// them.
void Controller::Reset() {
  std::lock_guard lock(m_syncRoot);
  m_commandMap.clear();
  m_viewCmdMap.clear();
}

}  // namespace frame
