/*
 * Checks the JSON envelope of OmviaMessage, whose "t" field selects the message kind. Messages are
 * encoded to exact text and decoded back, then decoding is tried with absent, odd, unknown and
 * invalid fields. Input that cannot be accepted must end in DecodeError, including text nested too
 * deeply. Encoding is held to a looser rule: it must not throw even when a string holds invalid
 * UTF-8.
 */
#include "feedwire/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace feedwire {
namespace {

TEST(OmviaMessage, EncodesEveryKindWithTypeFirstAndFieldsInOrder) {
  // Caps that differ from the default, so the state message below shows that its own caps are
  // written.
  DeviceCaps caps;
  caps.codecs = {VideoCodec::vp8};
  struct Case {
    OmviaMessage message;
    std::string expected;
  };
  // Taken from the encoders instead of spelled out, so this test covers the envelope and leaves
  // the nested layouts to their own tests.
  const std::string defaultCaps = DeviceCaps{}.toJson().dump();
  const std::string defaultSettings = CameraSettings{}.toJson().dump();
  // Absent optionals follow two conventions. The model of a hello, the caps of a state and the
  // reason of a bye are left out, while sdpMid, sdpMLineIndex, battery and thermal are written as
  // null.
  const Case cases[] = {
      {HelloMessage{1, "123456", "dev-1", "Pixel", SenderPlatform::android, "Pixel 8", {}, "usb"},
       R"({"t":"hello","v":1,"pin":"123456","deviceId":"dev-1","name":"Pixel","platform":"android","model":"Pixel 8","caps":)" +
           defaultCaps + R"(,"transport":"usb"})"},
      {HelloMessage{1, "", "d", "P", SenderPlatform::ios, std::nullopt, {}, "wifi"},
       R"({"t":"hello","v":1,"pin":"","deviceId":"d","name":"P","platform":"ios","caps":)" + defaultCaps +
           R"(,"transport":"wifi"})"},
      {WelcomeMessage{"abc123def456", "Studio", 2},
       R"({"t":"welcome","sessionId":"abc123def456","receiverName":"Studio","slot":2})"},
      {RejectMessage{RejectReason::versionMismatch}, R"({"t":"reject","reason":"versionMismatch"})"},
      {OfferMessage{"v=0\r\n"}, R"({"t":"offer","sdp":"v=0\r\n"})"},
      {AnswerMessage{"v=0"}, R"({"t":"answer","sdp":"v=0"})"},
      {IceMessage{"candidate:1", std::nullopt, std::nullopt},
       R"({"t":"ice","candidate":"candidate:1","sdpMid":null,"sdpMLineIndex":null})"},
      {IceMessage{"candidate:1", "0", 0}, R"({"t":"ice","candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0})"},
      {ControlMessage{Json{{"zoom", 2.0}}}, R"({"t":"control","patch":{"zoom":2.0}})"},
      {StateMessage{{}, std::nullopt, false, std::nullopt, true, std::nullopt},
       R"({"t":"state","settings":)" + defaultSettings +
           R"(,"battery":null,"charging":false,"thermal":null,"streaming":true})"},
      {StateMessage{{}, 80, true, "nominal", false, caps},
       R"({"t":"state","settings":)" + defaultSettings +
           R"(,"battery":80,"charging":true,"thermal":"nominal","streaming":false,"caps":)" + caps.toJson().dump() + "}"},
      {ActionMessage{"nextLens", Json::object()}, R"({"t":"action","name":"nextLens","args":{}})"},
      {PingMessage{1234567890123}, R"({"t":"ping","ts":1234567890123})"},
      {PongMessage{5}, R"({"t":"pong","ts":5})"},
      {ByeMessage{}, R"({"t":"bye"})"},
      {ByeMessage{"replaced"}, R"({"t":"bye","reason":"replaced"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message.encode(), c.expected);
    // Decodes the text just produced, so the defaults filled in for omitted keys must equal the
    // original message.
    EXPECT_EQ(OmviaMessage::decode(c.message.encode()), c.message) << c.expected;
  }
}

TEST(OmviaMessage, DecodesAbsentFieldsToTheirDefaults) {
  // A bare hello is accepted: the version becomes 0, the name "Phone" and the transport "wifi".
  auto hello = OmviaMessage::decode(R"({"t":"hello"})");
  ASSERT_TRUE(hello.is<HelloMessage>());
  EXPECT_EQ(*hello.as<HelloMessage>(),
            (HelloMessage{0, "", "", "Phone", SenderPlatform::other, std::nullopt, DeviceCaps{}, "wifi"}));

  auto welcome = OmviaMessage::decode(R"({"t":"welcome"})");
  EXPECT_EQ(*welcome.as<WelcomeMessage>(), (WelcomeMessage{"", "Omvia", 0}));

  // The settings are laid over the defaults, so only zoom changes. Caps given as a string count as
  // absent, the number 1 does not make charging true, and a missing streaming means true.
  auto state = OmviaMessage::decode(R"({"t":"state","settings":{"zoom":2},"caps":"none","charging":1})");
  ASSERT_TRUE(state.is<StateMessage>());
  CameraSettings zoomed;
  zoomed.zoom = 2.0;
  EXPECT_EQ(*state.as<StateMessage>(), (StateMessage{zoomed, std::nullopt, false, std::nullopt, true, std::nullopt}));

  EXPECT_EQ(*OmviaMessage::decode(R"({"t":"control"})").as<ControlMessage>(), ControlMessage{});
  EXPECT_EQ(*OmviaMessage::decode(R"({"t":"action","name":"x"})").as<ActionMessage>(),
            (ActionMessage{"x", Json::object()}));
  // Arguments left value-initialised still go out as an empty object.
  EXPECT_EQ(OmviaMessage(ActionMessage{"nextLens", {}}).encode(), R"({"t":"action","name":"nextLens","args":{}})");
  // An explicit null reason equals no reason.
  EXPECT_EQ(*OmviaMessage::decode(R"({"t":"bye","reason":null})").as<ByeMessage>(), ByeMessage{});
}

TEST(OmviaMessage, AppliesLenientRulesAndIntegerTruncation) {
  struct Case {
    const char* text;
    OmviaMessage expected;
  };
  // Integers are cut towards zero, so 12.9 gives 12 and -3.7 gives -3, and 1e30 stops at
  // INT64_MAX. A reject reason that is unknown, missing or not a string becomes blocked. Platform
  // names are case-sensitive, so "Android" becomes other, and "streaming":"no" falls back to true.
  const Case cases[] = {
      {R"({"t":"ping","ts":12.9})", PingMessage{12}},
      {R"({"t":"pong","ts":-3.7})", PongMessage{-3}},
      {R"({"t":"reject","reason":"tooMany"})", RejectMessage{RejectReason::blocked}},
      {R"({"t":"reject","reason":7})", RejectMessage{RejectReason::blocked}},
      {R"({"t":"reject"})", RejectMessage{RejectReason::blocked}},
      {R"({"t":"reject","reason":"busy"})", RejectMessage{RejectReason::busy}},
      {R"({"t":"hello","v":1.99,"platform":"Android","pin":"1","extra":[1]})",
       HelloMessage{1, "1", "", "Phone", SenderPlatform::other, std::nullopt, {}, "wifi"}},
      {R"({"t":"hello","v":null,"platform":3})",
       HelloMessage{0, "", "", "Phone", SenderPlatform::other, std::nullopt, {}, "wifi"}},
      {R"({"t":"welcome","slot":3.5})", WelcomeMessage{"", "Omvia", 3}},
      {R"({"t":"ice","candidate":"c","sdpMLineIndex":1.2})", IceMessage{"c", std::nullopt, 1}},
      {R"({"t":"state","streaming":"no","battery":55.5})",
       StateMessage{{}, 55, false, std::nullopt, true, std::nullopt}},
      {R"({"t":"ping","ts":1e30})", PingMessage{INT64_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(OmviaMessage::decode(c.text), c.expected) << c.text;
  // The fraction is gone after decoding, so a relayed ping carries 12.
  EXPECT_EQ(OmviaMessage::decode(R"({"t":"ping","ts":12.9})").encode(), R"({"t":"ping","ts":12})");
}

TEST(OmviaMessage, KeepsUnknownKindsForReEncoding) {
  // An unknown kind keeps its payload, nested values included. On encoding, "t" moves to the front
  // and the other keys keep their order.
  auto unknown = OmviaMessage::decode(R"({"a":1,"t":"future","b":{"c":[true,null]}})");
  ASSERT_TRUE(unknown.is<UnknownMessage>());
  EXPECT_EQ(unknown.type(), "future");
  EXPECT_EQ(unknown.encode(), R"({"t":"future","a":1,"b":{"c":[true,null]}})");

  // Without a "t" the type reads "?", and that mark is written out on encoding.
  auto untyped = OmviaMessage::decode(R"({"x":2.5})");
  EXPECT_EQ(untyped.type(), "?");
  EXPECT_EQ(untyped.encode(), R"({"t":"?","x":2.5})");

  // Kind names compare case-sensitively.
  EXPECT_EQ(OmviaMessage::decode(R"({"t":"Hello"})").type(), "Hello");
  EXPECT_TRUE(OmviaMessage::decode(R"({"t":"Hello"})").is<UnknownMessage>());
}

TEST(OmviaMessage, RejectsInvalidInputWhole) {
  // Covers text that is not a JSON object, a "t" that is not a string, missing required fields
  // (sdp, candidate, ts, name) and wrong types. Some limits are narrow: a control may omit its
  // patch but not send a string, and hello refuses caps given as an array although state ignores
  // caps given as a string. The last entry is an ordinary literal because a raw one would not turn
  // \xff into a byte, and that byte cannot occur in UTF-8.
  const std::string failing[] = {
      "",
      "not json",
      "[1,2]",
      "\"hello\"",
      R"({"t":1})",
      R"({"t":["hello"]})",
      R"({"t":"offer"})",
      R"({"t":"offer","sdp":null})",
      R"({"t":"answer","sdp":5})",
      R"({"t":"ice"})",
      R"({"t":"ping"})",
      R"({"t":"pong","ts":"1"})",
      R"({"t":"action"})",
      R"({"t":"action","name":"x","args":[]})",
      R"({"t":"control","patch":"zoom"})",
      R"({"t":"hello","pin":123456})",
      R"({"t":"hello","v":"1"})",
      R"({"t":"hello","caps":[]})",
      R"({"t":"hello","caps":{"lenses":[{"id":"0","facing":"up"}]}})",
      R"({"t":"state","battery":"full"})",
      R"({"t":"state","settings":{"fps":"30"}})",
      R"({"t":"bye","reason":1})",
      R"({"t":"welcome","slot":"1"})",
      "{\"t\":\"hello\",\"name\":\"\xff\"}",
  };
  for (const std::string& text : failing) EXPECT_THROW(OmviaMessage::decode(text), DecodeError) << text;
}

TEST(OmviaMessage, NestingIsLimitedTo64LevelsWithoutExhaustingTheStack) {
  // `levels` containers in all, the envelope object included.
  auto nested = [](int levels, const std::string& innermost) {
    // The envelope is the first level, so 64 levels need 63 brackets.
    const auto arrays = static_cast<std::size_t>(levels - 1);
    return R"({"t":"x","a":)" + std::string(arrays, '[') + innermost + std::string(arrays, ']') + "}";
  };
  struct Case {
    int levels;
    std::string innermost;
    bool decodes;
  };
  // Only containers count: at 64 levels an inner 1 still decodes, but an inner {} is the 65th
  // level and fails. The 500000 case must end in DecodeError too, not in a crash from deep
  // recursion.
  const Case cases[] = {
      {20, "", true},  {64, "", true},  {64, "1", true},      {64, "{}", false},
      {65, "", false}, {65, "1", false}, {500000, "", false},
  };
  for (const Case& c : cases) {
    const std::string text = nested(c.levels, c.innermost);
    if (c.decodes) {
      // The input already has "t" first and no spaces, so encoding must return it unchanged.
      EXPECT_EQ(OmviaMessage::decode(text).encode(), text) << c.levels << " levels";
    } else {
      EXPECT_THROW(OmviaMessage::decode(text), DecodeError) << c.levels << " levels + " << c.innermost;
    }
  }
  std::string deepObjects = R"({"t":"x")";
  // Adds levels 2 to 64, that is 63 objects inside the outer one; the line after closes those 63
  // and then the outer.
  for (int level = 2; level <= 64; ++level) deepObjects += R"(,"k":{"t":1)";
  deepObjects += std::string(63, '}') + "}";
  EXPECT_NO_THROW(OmviaMessage::decode(deepObjects));
  // One more object around the accepted text makes 65 levels, which shows that objects count like
  // arrays.
  EXPECT_THROW(OmviaMessage::decode(R"({"a":)" + deepObjects + "}"), DecodeError);
}

TEST(OmviaMessage, EncodingNeverFailsOnInvalidUtf8FromConstructors) {
  // Built directly, the message bypasses the UTF-8 check that decoding applies.
  OmviaMessage bye = ByeMessage{std::string("bad\xff")};
  EXPECT_NO_THROW(bye.encode());
  // Decoding refuses a raw 0xff, so success here means the encoder did not pass that byte through.
  EXPECT_NO_THROW(OmviaMessage::decode(bye.encode()));
}

}  // namespace
}  // namespace feedwire
