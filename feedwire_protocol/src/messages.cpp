/*
 * Converts signaling messages between JSON text and typed values. Incoming text is parsed under a
 * nesting limit, checked to be an object and matched by its "t" against a table of decoders, each
 * of which builds one kind from the whole object; an unmatched kind is kept as an UnknownMessage.
 * Outgoing messages take the reverse path: the held kind supplies its type and body, these are
 * joined with "t" in front, and the result is written compactly. Malformed input surfaces as
 * DecodeError throughout.
 */
#include "feedwire/messages.h"

#include "json_rules.h"

namespace feedwire {
namespace {

// Received text is outside input: nesting deeper than any real message is
// refused before the recursive parts of the JSON library can exhaust the stack.
// The envelope object counts as the first level.
constexpr int kMaxNesting = 64;

// The parser reports, with each opening bracket, how many containers are
// already open around it.
bool opensLevelBeyondLimit(int enclosing, Json::parse_event_t event) {
  // Only opening events can add a level. The outermost bracket reports 0, so the 64th level
  // reports 63 and passes, and the 65th reports 64 and is refused.
  const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
  return opens && enclosing >= kMaxNesting;
}

Json optionalToJson(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optionalToJson(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// A value-initialised patch or argument object is null; it goes out as {}.
Json objectOrEmpty(const Json& value) { return value.is_null() ? Json::object() : value; }

// Pairs with rules::optionalObject: its nullptr becomes {}, so the caller can decode an empty
// object and get the usual fallbacks. A present object is copied.
Json emptyIfAbsent(const Json* object) { return object ? *object : Json::object(); }

// Gives each kind's fromBody the same signature, so that all of them fit in one table of function
// pointers.
template <class M>
OmviaMessage decodeKind(const Json& object) {
  return M::fromBody(object);
}

struct KindDecoder {
  std::string_view type;
  OmviaMessage (*decode)(const Json&);
};

// A kind without a row here is decoded as UnknownMessage even when it has its own struct. Each row
// takes its name from the kType that encoding also uses, so the two directions agree.
constexpr KindDecoder kDecoders[] = {
    {HelloMessage::kType, decodeKind<HelloMessage>},   {WelcomeMessage::kType, decodeKind<WelcomeMessage>},
    {RejectMessage::kType, decodeKind<RejectMessage>}, {OfferMessage::kType, decodeKind<OfferMessage>},
    {AnswerMessage::kType, decodeKind<AnswerMessage>}, {IceMessage::kType, decodeKind<IceMessage>},
    {ControlMessage::kType, decodeKind<ControlMessage>}, {StateMessage::kType, decodeKind<StateMessage>},
    {ActionMessage::kType, decodeKind<ActionMessage>}, {PingMessage::kType, decodeKind<PingMessage>},
    {PongMessage::kType, decodeKind<PongMessage>},     {ByeMessage::kType, decodeKind<ByeMessage>},
};

}  // namespace

Json HelloMessage::body() const {
  Json json = Json::object();
  json["v"] = v;
  json["pin"] = pin;
  json["deviceId"] = deviceId;
  json["name"] = name;
  json["platform"] = nameOf(platform);
  // The model is left out when unset, not written as null.
  if (model) json["model"] = *model;
  json["caps"] = caps.toJson();
  json["transport"] = transport;
  return json;
}

HelloMessage HelloMessage::fromBody(const Json& object) {
  HelloMessage hello;
  // A missing version reads as 0, not as the struct's default of kProtocolVersion, so a hello
  // without "v" does not pass for the current version.
  hello.v = rules::optionalInt(object, "v").value_or(0);
  hello.pin = rules::stringOr(object, "pin", "");
  hello.deviceId = rules::stringOr(object, "deviceId", "");
  hello.name = rules::stringOr(object, "name", "Phone");
  auto platform = rules::textOf(rules::present(object, "platform"));
  // An unknown or non-string platform becomes `other`, while a non-string pin, deviceId or name
  // throws.
  hello.platform = platform ? enumFromName<SenderPlatform>(*platform).value_or(SenderPlatform::other)
                            : SenderPlatform::other;
  hello.model = rules::optionalString(object, "model");
  // Absent caps are decoded from {}, so the fallbacks of DeviceCaps::fromJson apply, such as 30
  // for maxFps. Caps that are present but not an object throw.
  hello.caps = DeviceCaps::fromJson(emptyIfAbsent(rules::optionalObject(object, "caps")));
  hello.transport = rules::stringOr(object, "transport", "wifi");
  return hello;
}

// A brace list made up of pairs that each start with a string becomes a JSON object, with its keys
// in the order listed.
Json WelcomeMessage::body() const { return Json{{"sessionId", sessionId}, {"receiverName", receiverName}, {"slot", slot}}; }

// No field is required: {} gives an empty session id, the name "Omvia" and slot 0. A field of the
// wrong type still throws.
WelcomeMessage WelcomeMessage::fromBody(const Json& object) {
  return WelcomeMessage{
      .sessionId = rules::stringOr(object, "sessionId", ""),
      .receiverName = rules::stringOr(object, "receiverName", "Omvia"),
      .slot = rules::optionalInt(object, "slot").value_or(0),
  };
}

Json RejectMessage::body() const { return Json{{"reason", nameOf(reason)}}; }

RejectMessage RejectMessage::fromBody(const Json& object) {
  auto reason = rules::textOf(rules::present(object, "reason"));
  // A reason that is missing, not a string or unknown reads as blocked, so a reject is still
  // understood as a reject.
  return RejectMessage{reason ? enumFromName<RejectReason>(*reason).value_or(RejectReason::blocked)
                              : RejectReason::blocked};
}

Json OfferMessage::body() const { return Json{{"sdp", sdp}}; }
// The sdp must be a string, though an empty one is accepted; its content is not examined here.
OfferMessage OfferMessage::fromBody(const Json& object) { return OfferMessage{rules::requiredString(object, "sdp")}; }

Json AnswerMessage::body() const { return Json{{"sdp", sdp}}; }
AnswerMessage AnswerMessage::fromBody(const Json& object) { return AnswerMessage{rules::requiredString(object, "sdp")}; }

Json IceMessage::body() const {
  // Both optional fields are written as null when unset, unlike the hello's model. Decoding treats
  // null and an absent key alike, so either form reads back as unset.
  return Json{{"candidate", candidate}, {"sdpMid", optionalToJson(sdpMid)}, {"sdpMLineIndex", optionalToJson(sdpMLineIndex)}};
}

IceMessage IceMessage::fromBody(const Json& object) {
  return IceMessage{
      .candidate = rules::requiredString(object, "candidate"),
      .sdpMid = rules::optionalString(object, "sdpMid"),
      .sdpMLineIndex = rules::optionalInt(object, "sdpMLineIndex"),
  };
}

Json ControlMessage::body() const { return Json{{"patch", objectOrEmpty(patch)}}; }
ControlMessage ControlMessage::fromBody(const Json& object) {
  // The patch is checked only for being an object. Its entries are kept as received, and their
  // types are tested when CameraSettings::merge applies them.
  return ControlMessage{emptyIfAbsent(rules::optionalObject(object, "patch"))};
}

Json StateMessage::body() const {
  Json json = Json::object();
  json["settings"] = settings.toJson();
  json["battery"] = optionalToJson(battery);
  json["charging"] = charging;
  json["thermal"] = optionalToJson(thermal);
  json["streaming"] = streaming;
  if (caps) json["caps"] = caps->toJson();
  return json;
}

StateMessage StateMessage::fromBody(const Json& object) {
  StateMessage state;
  // Merging into fresh settings means that a key the sender left out takes its default value, not
  // the value from an earlier state message.
  state.settings = CameraSettings{}.merge(emptyIfAbsent(rules::optionalObject(object, "settings")));
  state.battery = rules::optionalInt(object, "battery");
  state.charging = rules::isLiteralTrue(object, "charging");
  state.thermal = rules::optionalString(object, "thermal");
  state.streaming = rules::isNotLiteralFalse(object, "streaming");
  // More lenient than the hello: caps of 5 are ignored here and stay unset, where a hello would
  // throw. Once it is an object, its contents are decoded just as strictly.
  auto caps = object.find("caps");
  if (caps != object.end() && caps->is_object()) state.caps = DeviceCaps::fromJson(*caps);
  return state;
}

Json ActionMessage::body() const { return Json{{"name", name}, {"args", objectOrEmpty(args)}}; }
// The name is mandatory, while absent or null args become {}.
ActionMessage ActionMessage::fromBody(const Json& object) {
  return ActionMessage{rules::requiredString(object, "name"), emptyIfAbsent(rules::optionalObject(object, "args"))};
}

Json PingMessage::body() const { return Json{{"ts", ts}}; }
// A ping without a numeric ts is refused. A fraction is truncated, so 12.9 is read as 12.
PingMessage PingMessage::fromBody(const Json& object) { return PingMessage{rules::requiredInt64(object, "ts")}; }

Json PongMessage::body() const { return Json{{"ts", ts}}; }
PongMessage PongMessage::fromBody(const Json& object) { return PongMessage{rules::requiredInt64(object, "ts")}; }

Json ByeMessage::body() const {
  Json json = Json::object();
  if (reason) json["reason"] = *reason;
  return json;
}
ByeMessage ByeMessage::fromBody(const Json& object) { return ByeMessage{rules::optionalString(object, "reason")}; }

std::string UnknownMessage::type() const {
  // `object` is a public member that can hold any JSON value, so it is checked before the lookup.
  auto type = rules::textOf(object.is_object() ? rules::present(object, "t") : nullptr);
  return type ? std::string(*type) : std::string("?");
}

Json UnknownMessage::body() const {
  // erase by key throws on a value that is not an object, hence the empty object in its place.
  // Working on a copy leaves the kept message intact.
  Json json = object.is_object() ? object : Json::object();
  json.erase("t");
  return json;
}

std::string OmviaMessage::type() const {
  return std::visit(
      [](const auto& message) -> std::string {
        // UnknownMessage has no kType; its name comes from the object it holds. The branch must be
        // resolved at compile time, or the other one would not compile for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(message)>, UnknownMessage>) {
          return message.type();
        } else {
          return std::string(message.kType);
        }
      },
      kind_);
}

Json OmviaMessage::body() const {
  return std::visit([](const auto& message) { return message.body(); }, kind_);
}

Json OmviaMessage::toJson() const {
  Json json = Json::object();
  // Inserted before the body because keys keep insertion order. An unknown message received as
  // {"a":1,"t":"x"} therefore goes out as {"t":"x","a":1}.
  json["t"] = type();
  // A named variable is needed: items() refers to the object it walks, and the loop moves the
  // values out of it.
  Json fields = body();
  for (auto& [key, value] : fields.items()) json[key] = std::move(value);
  return json;
}

std::string OmviaMessage::encode() const { return dumpCompact(toJson()); }

OmviaMessage OmviaMessage::decode(std::string_view text) {
  Json parsed;
  try {
    parsed = Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
      // Throwing from the callback stops the parse at the offending bracket, before anything
      // deeper is built. DecodeError is not a Json::exception, so the catch below lets it through
      // unchanged.
      if (opensLevelBeyondLimit(depth, event)) throw DecodeError("message nested too deeply");
      return true;
    });
  } catch (const Json::exception& error) {
    // Rewraps the library's error so that callers have a single exception type to handle.
    throw DecodeError(std::string("not JSON: ") + error.what());
  }
  return fromJson(parsed);
}

OmviaMessage OmviaMessage::fromJson(const Json& object) {
  rules::requireObject(object, "a message");
  auto t = object.find("t");
  // A "t" of another type, such as 5, is an error, but an absent or null one falls through to
  // UnknownMessage.
  if (t != object.end() && !t->is_null() && !t->is_string()) rules::fail("t", "a string");
  if (auto type = rules::textOf(t != object.end() ? &*t : nullptr)) {
    for (const KindDecoder& decoder : kDecoders) {
      // Names are compared exactly, so "Hello" does not match "hello". The decoder receives the
      // whole object, "t" included, and reads only the keys it knows.
      if (decoder.type == *type) return decoder.decode(object);
    }
  }
  return UnknownMessage{object};
}

}  // namespace feedwire
