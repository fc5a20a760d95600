// The statistics reporter (class "DataCountRequest", filed as "DaataCountRequest"): form POSTs with
// the scripts' own headers and a completion callback, the guide report, the loading screen's progress
// record and the script error report. Reports are never queued or retried.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/web/web_request.h"
#include "frame/base.h"

namespace net {

// A form: its fields in order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

class DataCountRequest : public frame::Manager {
 public:
  static constexpr std::string_view kFinishGuideQuery = "?r=statistic/finishguide";
  static constexpr std::string_view kUnusualQuery = "?r=statistic/unusual";

  DataCountRequest();
  ~DataCountRequest() override;
  void OnDestroy() override;

  // A header record {header = {name = value, ...}} from name, value, name, value, ...; an odd count
  // or a repeated name throws std::invalid_argument.
  static engine::Value createHeader(const std::vector<std::string>& namesAndValues);
  // The headers of a header record (nil: none); a table of another shape throws.
  static std::vector<engine::WebHeader> headersOf(const engine::Value& record);
  // A form (a list of {field, value} pairs) from field, value, ...; an odd count throws.
  static engine::Value createForm(const std::vector<std::string>& fieldsAndValues);
  // A form with one field per entry of a script table (key and value as text, table order); nil: an
  // empty form.
  static engine::Value createFormFromTable(const engine::Value& table);

  // POSTs the form to `address` with the record's headers; the callback gets (text, bytes) of the
  // reply body, or nil when the request failed or the status was an error.
  void Post(const std::string& address, const engine::Value& header, const engine::Value& form,
            engine::CallablePtr callback);
  void Post1(const std::string& address, const engine::Value& header, engine::CallablePtr callback,
             const std::vector<std::string>& fieldsAndValues);
  void Post2(const std::string& address, const engine::Value& header, const engine::Value& table,
             engine::CallablePtr callback);
  // The guide report of the scripts; not waited for.
  void Post3(const std::string& guideId);

  // The progress record of a loading step, as compact JSON.
  static std::string progressRecord(int loadingStep);
  // The loading screen's report of steps 1 and 2: the progress record to the statistics address +
  // "?r=statistic/finishguide" as the field "data", no headers, no callback. Uses the registered
  // reporter; does nothing (logged) when there is none.
  static void PostLoadingProgress(int loadingStep);
  // The text Post3 sends for `guideId`.
  static std::string guideReport(std::string_view guideId);

  // Reports the host posted and that have not ended yet.
  std::size_t pending() const;

  static void bind(engine::TypeRegistry::Builder<DataCountRequest>& c);

 private:
  void start(const std::string& address, std::vector<engine::WebHeader> headers, FormFields form,
             engine::CallablePtr callback, bool tellCaller);
  engine::WebRequests& web();

  std::unique_ptr<engine::WebRequests> web_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace net
