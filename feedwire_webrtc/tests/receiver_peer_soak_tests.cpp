// Many phone sessions through the real signaling server, ReceiverPeer and
// WebRTC module, each ending another way: whatever a peer connection took
// (pipeline, threads, sockets, memory) is given back when its session ends.
// asan_soak.sh beside this file runs it under AddressSanitizer's leak check.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <qcoro/qcorotask.h>

#include <malloc.h>

#include <map>
#include <set>
#include <string>
#include <memory>

#include "peer_test_media.h"
#include "peer_test_server.h"
#include "receiver_peer.h"
#include "signaling_test_client.h"

namespace {

using feedwire::testing::TestPhone;
using feedwire::testing::waitUntil;

// A browser's offer of H.264 and VP8 video with retransmission and Opus
// sound; each session gets its own ICE credentials and session id.
std::string browserOffer(int session) {
  // The base is 2 to the power 62, so adding a session number stays well inside a signed 64-bit
  // value. Session 3 gives 4611686018427387907, and its replacement offer, numbered 100003, gives
  // 4611686018427487907.
  const std::string id = std::to_string(4611686018427387904LL + session);
  // The same number yields the same credentials: repeating an offer keeps uf1003, while the
  // replacement of session 3 arrives with uf101003 and so looks like a different browser session.
  const std::string ufrag = "uf" + std::to_string(1000 + session);
  // Both media sections carry this same block, because they are bundled onto one transport and
  // must agree on its ICE credentials and fingerprint.
  const std::string media =
      "c=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:" + ufrag +
      "\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
      "a=fingerprint:sha-256 "
      "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9\r\n"
      "a=setup:actpass\r\n";
  return "v=0\r\no=- " + id + " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
         "a=msid-semantic: WMS phone\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\n" + media +
         "a=mid:0\r\na=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
         "a=sendonly\r\na=msid:phone video\r\na=rtcp-mux\r\na=rtcp-rsize\r\n"
         "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 goog-remb\r\na=rtcp-fb:96 transport-cc\r\na=rtcp-fb:96 ccm fir\r\n"
         "a=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
         "a=rtpmap:102 H264/90000\r\na=rtcp-fb:102 nack\r\na=rtcp-fb:102 nack pli\r\n"
         "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
         "a=rtpmap:103 rtx/90000\r\na=fmtp:103 apt=102\r\n"
         "a=ssrc-group:FID 1111 2222\r\na=ssrc:1111 cname:phone\r\na=ssrc:2222 cname:phone\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" + media +
         "a=mid:1\r\na=sendonly\r\na=msid:phone audio\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=fmtp:111 minptime=10;useinbandfec=1\r\na=ssrc:3333 cname:phone\r\n";
}

// What the process holds at one moment.
struct Footprint {
  int fds = 0;
  // A multiset, because many descriptors read the same: only the count per target shows that one
  // more of a kind was left open.
  std::multiset<std::string> fdTargets;  // what each descriptor is
  int threads = 0;
  // Bytes handed out by malloc and not yet freed, from the arenas and from separately mapped
  // blocks together.
  size_t heapBytes = 0;
};

// "socket:[inode]" -> the /proc/net table that lists it ("udp", "unix"...).
std::string socketKind(const std::string& target) {
  auto open = target.find("socket:[");
  if (open == std::string::npos) return target;
  // The prefix is 8 characters and the 9 also takes off the closing bracket: "socket:[12345]" is
  // 14 long, so 14 - 0 - 9 leaves the five digits.
  const std::string inode = target.substr(open + 8, target.size() - open - 9);
  for (const char* table : {"unix", "udp", "udp6", "tcp", "tcp6", "netlink", "raw"}) {
    QFile file(QStringLiteral("/proc/self/net/") + QLatin1String(table));
    // A table the kernel does not offer, such as the IPv6 ones, is passed over instead of ending
    // the search.
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      // Whole fields are compared, so inode 123 does not match a line that lists 1234.
      if (fields.contains(QByteArray::fromStdString(inode))) return std::string(table) + ":" + line.simplified().toStdString();
    }
  }
  // A socket in none of the tables is still reported, under its plain "socket:[inode]" text.
  return target;
}

// Takes the snapshot from /proc and malloc's own figures. Listing the descriptors needs one
// itself, which the snapshots before and after both count, so it cancels out in the comparison.
Footprint footprint() {
  Footprint f;
  const QDir fdDir(QStringLiteral("/proc/self/fd"));
  // Sockets, pipes and event descriptors are links whose targets are no real paths; QDir lists
  // such entries only with the System filter.
  for (const QString& fd : fdDir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
    f.fdTargets.insert(QFile::symLinkTarget(fdDir.filePath(fd)).toStdString());
  }
  f.fds = int(f.fdTargets.size());
  f.threads = int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
  struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped outside the arenas and appear only in hblkhd, so a leaked frame buffer
  // would be missed without the second term.
  f.heapBytes = info.uordblks + info.hblkhd;
  return f;
}

// How a session ends.
enum class Ending { Bye, Drop, GarbageOffer, Replacement, Reoffer, ServerClose };

// Runs the server and tracks each peer in `peers` from creation to deletion. An entry is true
// while the peer is open, false while it is closing, and gone once it is deleted, so an empty map
// is the sign that every session has ended.
class ReceiverPeerSoak : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureCoreApplication(); }

  void SetUp() override {
    // As the application does: a peer per session, closed and deleted once
    // its session has ended.
    receiver = std::make_unique<PeerTestServer>([this](std::shared_ptr<feedwire::SenderSession> session) {
      auto* peer = new feedwire::ReceiverPeer(session, media.factory);
      peers[peer] = true;
      // Queued, so closePeer() runs from the event loop after the session has finished emitting
      // the signal. With the peer as context, a call still waiting when the peer is deleted is
      // discarded.
      QObject::connect(session.get(), &feedwire::SenderSession::closed, peer, [this, peer] { closePeer(peer); },
                       Qt::QueuedConnection);
    });
  }

  void TearDown() override {
    // The loop walks a copy, because a close that finishes at once erases its entry from `peers`
    // and would invalidate the iterator.
    for (auto& [peer, open] : std::map<feedwire::ReceiverPeer*, bool>(peers)) closePeer(peer);
    waitUntil([&] { return peers.empty(); }, 10000);
    receiver.reset();
  }

  // May be called repeatedly for one peer: by the session's closed signal, by a test that closes
  // from the server side and by TearDown(). Clearing the flag before the close starts turns the
  // later calls away, so there is one close and one delete.
  void closePeer(feedwire::ReceiverPeer* peer) {
    if (!peers.count(peer) || !peers[peer]) return;
    peers[peer] = false;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would vanish with the temporary lambda at the end of
    // this statement, while the coroutine may still be suspended in close().
    [](ReceiverPeerSoak* self, feedwire::ReceiverPeer* peer) -> QCoro::Task<> {
      co_await peer->close();
      self->peers.erase(peer);
      delete peer;
    }(this, peer);
  }

  // One phone session that offers and ends as told.
  void runSession(int index, Ending ending) {
    TestPhone phone(receiver->port);
    ASSERT_TRUE(phone.open());
    phone.sendHello("soak-phone", "");
    ASSERT_TRUE(phone.next<feedwire::WelcomeMessage>().has_value());
    phone.send(feedwire::OfferMessage{browserOffer(index)});
    // Waiting for the answer makes sure the offer was really processed before the session is
    // ended.
    ASSERT_TRUE(phone.next<feedwire::AnswerMessage>(10000).has_value()) << "session " << index;
    phone.send(feedwire::IceMessage{"candidate:1 1 udp 2122260223 127.0.0.1 9 typ host", std::string("0"), 0});
    switch (ending) {
      case Ending::Bye: phone.send(feedwire::ByeMessage{}); break;
      case Ending::Drop: phone.socket.abort(); break;
      case Ending::GarbageOffer:
        // This follows an offer that was already answered, so the bad text meets a live
        // connection. No answer is awaited; the bye ends the session.
        phone.send(feedwire::OfferMessage{"v=0\r\nthis is no offer"});
        phone.send(feedwire::ByeMessage{});
        break;
      case Ending::Replacement:
        phone.send(feedwire::OfferMessage{browserOffer(index + 100000)});
        ASSERT_TRUE(phone.next<feedwire::AnswerMessage>(10000).has_value());
        phone.send(feedwire::ByeMessage{});
        break;
      case Ending::Reoffer:
        // The very same offer again, with the same id and credentials, unlike the replacement
        // above.
        phone.send(feedwire::OfferMessage{browserOffer(index)});
        ASSERT_TRUE(phone.next<feedwire::AnswerMessage>(10000).has_value());
        phone.send(feedwire::ByeMessage{});
        break;
      case Ending::ServerClose: break;
    }
    // Here the phone says nothing and the receiver's side ends the session. The loop uses a copy
    // for the same reason as in TearDown().
    if (ending == Ending::ServerClose) {
      for (auto& [peer, open] : std::map<feedwire::ReceiverPeer*, bool>(peers)) closePeer(peer);
    }
    // The phone is still alive during this wait, so the session has to end through the chosen
    // ending and not because the phone object was destroyed.
    ASSERT_TRUE(waitUntil([&] { return peers.empty(); }, 10000)) << "session " << index << " did not end";
  }

  // Declared first and therefore destroyed last: the peers are built on its factory.
  PeerTestMedia media;
  std::unique_ptr<PeerTestServer> receiver;
  std::map<feedwire::ReceiverPeer*, bool> peers;
};

TEST_F(ReceiverPeerSoak, SessionsGiveBackWhatTheyTook) {
  const Ending endings[] = {Ending::Bye, Ending::Drop, Ending::GarbageOffer, Ending::Replacement, Ending::Reoffer,
                            Ending::ServerClose};
  // The helper returns 0 for a variable that is unset or no number, so both cases, like a negative
  // value, fall back to 200.
  const int kSessions = qEnvironmentVariableIntValue("OMVIA_SOAK_SESSIONS") > 0
                            ? qEnvironmentVariableIntValue("OMVIA_SOAK_SESSIONS")
                            : 200;
  // The first sessions load plug-ins, make the DTLS certificate and start
  // GLib's shared threads: the baseline is taken after them.
  for (int i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(runSession(i, endings[i % 6]));
  // By now each ending has run once, so one-time costs of each path are already inside the
  // baseline.
  const Footprint baseline = footprint();
  // Numbering goes on from 6 to keep ids distinct. With 200 sessions the indexes run to 205, and
  // each ending comes up 33 or 34 times.
  for (int i = 6; i < 6 + kSessions; ++i) ASSERT_NO_FATAL_FAILURE(runSession(i, endings[i % 6]));
  // Sockets the server is still closing go within its bounded close time.
  Footprint after = footprint();
  // The outcome is not checked here: on a timeout `after` holds the last snapshot, and the
  // expectations below fail with its figures.
  waitUntil(
      [&] {
        after = footprint();
        return after.fds <= baseline.fds && after.threads <= baseline.threads + 2;
      },
      15000);
  std::printf("[ figures  ] %d sessions: fds %d -> %d, threads %d -> %d, heap %.1f -> %.1f MB\n", kSessions,
              baseline.fds, after.fds, baseline.threads, after.threads, double(baseline.heapBytes) / 1e6,
              double(after.heapBytes) / 1e6);
  std::string added;
  // Counted per target: every event descriptor reads "anon_inode:[eventfd]".
  for (auto it = after.fdTargets.begin(); it != after.fdTargets.end(); it = after.fdTargets.upper_bound(*it)) {
    // Five event descriptors before and seven after add two lines. The outer loop jumps with
    // upper_bound to the next distinct target, so equal ones are not reported again.
    for (size_t n = baseline.fdTargets.count(*it); n < after.fdTargets.count(*it); ++n) {
      added += "\n  " + socketKind(*it);
    }
  }
  EXPECT_LE(after.fds, baseline.fds) << "new descriptors:" << added;
  EXPECT_LE(after.threads, baseline.threads + 2);
  // The 8 MB allowance is for the whole run: over 200 sessions it comes to 40 kB each, so a steady
  // leak of 50 kB per session would reach 10 MB and fail.
  EXPECT_LE(double(after.heapBytes), double(baseline.heapBytes) + 8e6);
}

}  // namespace
