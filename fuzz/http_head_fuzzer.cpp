// Bytes a client sends before its request is judged, and the response heads
// the server writes: the head reader never reads past what it was given and
// reports a complete head only when it really ends; removing cross-origin
// headers leaves none behind and adds nothing.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "signaling_server_http.h"

using namespace feedwire::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const HeadResult result = parseRequestHead(bytes);
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (result.status == HeadStatus::complete) {
    const RequestHead& head = result.head;
    FUZZ_CHECK(head.length == end + 4);
    FUZZ_CHECK(head.length <= kMaxHeadBytes);
    FUZZ_CHECK(!head.path.contains('?') && !head.path.contains('#'));
    FUZZ_CHECK(!head.isWebSocketUpgrade || head.method == "GET");
  } else if (result.status == HeadStatus::incomplete) {
    FUZZ_CHECK(end < 0 && bytes.size() <= kMaxHeadBytes);
  }

  const QByteArray kept = withoutCrossOriginHeaders(bytes);
  FUZZ_CHECK(kept.size() <= bytes.size());
  for (qsizetype at = 0; at < kept.size();) {
    qsizetype next = kept.indexOf("\r\n", at);
    next = next < 0 ? kept.size() : next + 2;
    FUZZ_CHECK(!kept.mid(at, next - at).trimmed().toLower().startsWith("access-control-"));
    at = next;
  }
  return 0;
}
