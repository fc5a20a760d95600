// A diagnostic view: shows the latest update message. Attached only when the scene holds an object
// named "GlobalGenerator".
#pragma once

#include <string>

#include "frame/base.h"

namespace frame {

class AppView : public View {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnMessage(const Message& message) override;
  // The text shown now: the body of the latest update message.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace frame
