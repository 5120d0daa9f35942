// The signaling messages exchanged over the WebSocket: one compact JSON
// object per text frame, its kind in key "t" and its fields beside it.
#pragma once

#include "feedwire/camera_settings.h"
#include "feedwire/caps.h"
#include "feedwire/enum_names.h"
#include "feedwire/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace feedwire {

inline constexpr int kProtocolVersion = 1;

enum class SenderPlatform { android, ios, other };
enum class RejectReason { badPin, versionMismatch, busy, blocked };
// How a phone is reached. Never decoded from a message: the receiver derives
// it from the phone's address.
enum class LinkTransport { wifi, usb, hotspot, unknown };

template <>
struct EnumNames<SenderPlatform> {
  static constexpr std::array<std::string_view, 3> names{"android", "ios", "other"};
};
template <>
struct EnumNames<RejectReason> {
  static constexpr std::array<std::string_view, 4> names{"badPin", "versionMismatch", "busy", "blocked"};
};
template <>
struct EnumNames<LinkTransport> {
  static constexpr std::array<std::string_view, 4> names{"wifi", "usb", "hotspot", "unknown"};
};

// Every kind below is an immutable value with a plain aggregate constructor,
// its wire kind `kType`, its fields in wire order in `body()` and a decoder
// `fromBody` that applies that kind's tolerance rules.

struct HelloMessage {
  static constexpr std::string_view kType = "hello";
  int v = kProtocolVersion;
  std::string pin;
  std::string deviceId;
  std::string name = "Phone";
  SenderPlatform platform = SenderPlatform::other;
  std::optional<std::string> model;
  DeviceCaps caps;
  std::string transport = "wifi";

  Json body() const;
  static HelloMessage fromBody(const Json& object);
  bool operator==(const HelloMessage&) const = default;
};

struct WelcomeMessage {
  static constexpr std::string_view kType = "welcome";
  std::string sessionId;
  std::string receiverName = "Omvia";
  int slot = 0;

  Json body() const;
  static WelcomeMessage fromBody(const Json& object);
  bool operator==(const WelcomeMessage&) const = default;
};

struct RejectMessage {
  static constexpr std::string_view kType = "reject";
  RejectReason reason = RejectReason::blocked;

  Json body() const;
  static RejectMessage fromBody(const Json& object);
  bool operator==(const RejectMessage&) const = default;
};

struct OfferMessage {
  static constexpr std::string_view kType = "offer";
  std::string sdp;

  Json body() const;
  static OfferMessage fromBody(const Json& object);
  bool operator==(const OfferMessage&) const = default;
};

struct AnswerMessage {
  static constexpr std::string_view kType = "answer";
  std::string sdp;

  Json body() const;
  static AnswerMessage fromBody(const Json& object);
  bool operator==(const AnswerMessage&) const = default;
};

struct IceMessage {
  static constexpr std::string_view kType = "ice";
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;

  Json body() const;
  static IceMessage fromBody(const Json& object);
  bool operator==(const IceMessage&) const = default;
};

// A partial CameraSettings object: only the keys present are to change.
struct ControlMessage {
  static constexpr std::string_view kType = "control";
  Json patch = Json::object();

  Json body() const;
  static ControlMessage fromBody(const Json& object);
  bool operator==(const ControlMessage&) const = default;
};

struct StateMessage {
  static constexpr std::string_view kType = "state";
  CameraSettings settings;
  std::optional<int> battery;
  bool charging = false;
  std::optional<std::string> thermal;
  bool streaming = true;
  std::optional<DeviceCaps> caps;

  Json body() const;
  static StateMessage fromBody(const Json& object);
  bool operator==(const StateMessage&) const = default;
};

struct ActionMessage {
  static constexpr std::string_view kType = "action";
  std::string name;
  Json args = Json::object();

  Json body() const;
  static ActionMessage fromBody(const Json& object);
  bool operator==(const ActionMessage&) const = default;
};

struct PingMessage {
  static constexpr std::string_view kType = "ping";
  std::int64_t ts = 0;

  Json body() const;
  static PingMessage fromBody(const Json& object);
  bool operator==(const PingMessage&) const = default;
};

struct PongMessage {
  static constexpr std::string_view kType = "pong";
  std::int64_t ts = 0;

  Json body() const;
  static PongMessage fromBody(const Json& object);
  bool operator==(const PongMessage&) const = default;
};

struct ByeMessage {
  static constexpr std::string_view kType = "bye";
  std::optional<std::string> reason;

  Json body() const;
  static ByeMessage fromBody(const Json& object);
  bool operator==(const ByeMessage&) const = default;
};

// Any other kind, kept as received so it can be passed on and re-encoded.
struct UnknownMessage {
  Json object = Json::object();

  // The kept object's "t" when it is a string, else "?".
  std::string type() const;
  Json body() const;  // the kept object without "t"
  bool operator==(const UnknownMessage&) const = default;
};

// One signaling message of any kind.
class OmviaMessage {
 public:
  using Kind = std::variant<HelloMessage, WelcomeMessage, RejectMessage, OfferMessage, AnswerMessage, IceMessage,
                            ControlMessage, StateMessage, ActionMessage, PingMessage, PongMessage, ByeMessage,
                            UnknownMessage>;

  template <class M>
    requires std::is_constructible_v<Kind, M&&> && (!std::is_same_v<std::remove_cvref_t<M>, OmviaMessage>)
  OmviaMessage(M&& message) : kind_(std::forward<M>(message)) {}

  std::string type() const;
  Json body() const;
  // "t" first, then the body's entries in order.
  Json toJson() const;
  // The compact JSON text of toJson().
  std::string encode() const;

  // Parses the text (which must be a JSON object) and decodes it; throws
  // DecodeError for anything that is not a complete, valid message.
  static OmviaMessage decode(std::string_view text);
  static OmviaMessage fromJson(const Json& object);

  template <class M>
  bool is() const {
    return std::holds_alternative<M>(kind_);
  }
  // The message as kind M, or nullptr when it is another kind.
  template <class M>
  const M* as() const {
    return std::get_if<M>(&kind_);
  }
  const Kind& kind() const { return kind_; }

  bool operator==(const OmviaMessage&) const = default;

 private:
  Kind kind_;
};

}  // namespace feedwire
