#pragma once
// The viewer's automation interface on the session bus: its names, the
// methods and signals it offers, and the limits both ends keep. The endpoint
// (automation_service) and the command-line client (remote_client) share this.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace pdf_app::automation {

// Each viewer owns "<prefix><pid>".
inline constexpr std::string_view kBusNamePrefix = "io.velyn.pdfviewer.p";
inline constexpr std::string_view kObjectPath = "/io/velyn/pdfviewer";
inline constexpr std::string_view kInterface = "io.velyn.pdfviewer.Automation";
inline constexpr std::string_view kErrorPrefix = "io.velyn.pdfviewer.Error";

// How long a client waits for an answer: an open or a save answers when it
// completes, which for a large file takes a while.
inline constexpr std::chrono::seconds kCallTimeout{120};
// A search answers with at most this many matches (and the full count).
inline constexpr std::size_t kSearchAnswerMatches = 100;

// Error names (after kErrorPrefix).
namespace error {
inline constexpr std::string_view kNotFound = "NotFound";
inline constexpr std::string_view kUnknownAction = "UnknownAction";
inline constexpr std::string_view kUnavailable = "Unavailable";
inline constexpr std::string_view kBadPayload = "BadPayload";
inline constexpr std::string_view kNoDocument = "NoDocument";
inline constexpr std::string_view kFailed = "Failed";
inline constexpr std::string_view kCancelled = "Cancelled";
inline constexpr std::string_view kUnknownMethod = "UnknownMethod";
}  // namespace error

inline constexpr std::string_view kIntrospectionXml = R"xml(
<node>
  <interface name="io.velyn.pdfviewer.Automation">
    <method name="State">
      <arg type="s" name="state" direction="out"/>
    </method>
    <method name="ResourceTree">
      <arg type="s" name="tree" direction="out"/>
    </method>
    <method name="Resolve">
      <arg type="s" name="address" direction="in"/>
      <arg type="s" name="resource" direction="out"/>
    </method>
    <method name="Invoke">
      <arg type="s" name="address" direction="in"/>
      <arg type="s" name="action_id" direction="in"/>
      <arg type="a{ss}" name="args" direction="in"/>
      <arg type="s" name="outcome" direction="out"/>
    </method>
    <method name="Operation">
      <arg type="s" name="operation" direction="in"/>
      <arg type="s" name="outcome" direction="out"/>
    </method>
    <method name="Search">
      <arg type="s" name="query" direction="in"/>
      <arg type="b" name="whole_word" direction="in"/>
      <arg type="b" name="case_sensitive" direction="in"/>
      <arg type="s" name="matches" direction="out"/>
    </method>
    <method name="AccessibilityTree">
      <arg type="s" name="tree" direction="out"/>
    </method>
    <method name="PerformSemanticAction">
      <arg type="s" name="id" direction="in"/>
      <arg type="s" name="kind" direction="in"/>
      <arg type="s" name="value" direction="in"/>
      <arg type="b" name="handled" direction="out"/>
    </method>
    <signal name="Changed"/>
    <signal name="OperationFinished">
      <arg type="s" name="outcome"/>
    </signal>
  </interface>
</node>)xml";

}  // namespace pdf_app::automation
