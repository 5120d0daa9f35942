// Avahi: the receiver is a client of the system's avahi-daemon over D-Bus. The
// client runs on Avahi's own poll thread; every call into Avahi from outside
// that thread holds the poll lock. A client made with AVAHI_CLIENT_NO_FAIL
// waits for a daemon that is not running and reconnects to one that restarts,
// so the announcement comes back by itself.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <optional>

#include "dns_sd_responder.h"

namespace feedwire {

namespace {

constexpr const char* kNoDaemon = "the Avahi daemon is not running";

class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

class AvahiResponder final : public DnsSdResponder {
 public:
  ~AvahiResponder() override {
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // also frees the entry group
    avahi_threaded_poll_free(poll_);
  }

  std::string announce(const ServiceAnnouncement& announcement, Listener listener) override {
    if (!poll_) {
      poll_ = avahi_threaded_poll_new();
      if (!poll_) return "cannot start the Avahi poll thread";
      if (avahi_threaded_poll_start(poll_) < 0) {
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        return "cannot start the Avahi poll thread";
      }
    }
    PollLock lock(poll_);
    listener_ = std::move(listener);
    if (group_ && announcement_ && requested_ == announcement.name && announcement_->type == announcement.type &&
        announcement_->port == announcement.port) {
      // Only the attributes change: the record is updated in place, so
      // browsers see the new values at once instead of a goodbye, a probe and
      // cached old values.
      announcement_->txt = announcement.txt;
      updateTxt();
      return {};
    }
    freeGroup();
    announcement_ = announcement;
    requested_ = announcement.name;
    if (client_) {
      if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
        publish(client_);
      } else if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) {
        emit(ResponderState::waiting, kNoDaemon);
      }
      return {};
    }
    // The client talks to the system bus while it is made: that happens on
    // the poll thread, never on the caller's. Its first state publishes when
    // the daemon runs and reports waiting when it does not.
    scheduleReconnect();
    return {};
  }

  void withdraw() override {
    if (!poll_) return;
    PollLock lock(poll_);
    freeGroup();
    announcement_.reset();
    listener_ = nullptr;
  }

 private:
  static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<AvahiResponder*>(self)->clientChanged(client, state);
  }
  static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
    static_cast<AvahiResponder*>(self)->groupChanged(state);
  }

  void clientChanged(AvahiClient* client, AvahiClientState state) {
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        if (announcement_ && !group_) publish(client);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes; the daemon asks for the services again once
        // it runs with the new one.
        if (group_) avahi_entry_group_reset(group_);
        break;
      case AVAHI_CLIENT_CONNECTING:
        // The daemon went away (or never was there): its entry group is gone
        // with it and is made again when it is back.
        freeGroup();
        if (announcement_) emit(ResponderState::waiting, kNoDaemon);
        break;
      case AVAHI_CLIENT_FAILURE:
        freeGroup();
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
          // The daemon stopped: a client cannot come back from that, so a new
          // one (outside this callback) waits for the daemon's return.
          if (announcement_) emit(ResponderState::waiting, kNoDaemon);
          scheduleReconnect();
        } else if (announcement_) {
          emit(ResponderState::failed, avahi_strerror(avahi_client_errno(client)));
        }
        break;
    }
  }

  void groupChanged(AvahiEntryGroupState state) {
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        emit(ResponderState::established);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host announces this name: take the next alternative
        // ("Name #2", "Name #3", ...) and announce again.
        renameAfterCollision();
        avahi_entry_group_reset(group_);
        publish(client_);
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        emit(ResponderState::failed, avahi_strerror(avahi_client_errno(client_)));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  void publish(AvahiClient* client) {
    if (!group_) {
      group_ = avahi_entry_group_new(client, &AvahiResponder::onGroup, this);
      if (!group_) {
        emit(ResponderState::failed, avahi_strerror(avahi_client_errno(client)));
        return;
      }
    }
    AvahiStringList* txt = txtRecord();
    int result = AVAHI_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
      result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                   announcement_->name.c_str(), announcement_->type.c_str(),
                                                   nullptr, nullptr, announcement_->port, txt);
      if (result != AVAHI_ERR_COLLISION) break;
      renameAfterCollision();
    }
    avahi_string_list_free(txt);
    if (result == AVAHI_OK) result = avahi_entry_group_commit(group_);
    if (result < 0) {
      emit(ResponderState::failed, avahi_strerror(result));
      return;
    }
    emit(ResponderState::registering);
  }

  void scheduleReconnect() {
    if (reconnect_) return;
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    struct timeval now{};
    reconnect_ = api->timeout_new(api, &now, &AvahiResponder::onReconnect, this);
  }

  static void onReconnect(AvahiTimeout* timeout, void* self) {
    auto* responder = static_cast<AvahiResponder*>(self);
    avahi_threaded_poll_get(responder->poll_)->timeout_free(timeout);
    responder->reconnect_ = nullptr;
    responder->reconnect();
  }

  void reconnect() {
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    int error = 0;
    // The first state arrives inside avahi_client_new, through clientChanged.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiResponder::onClient, this,
                               &error);
    if (!client_ && announcement_) {
      emit(ResponderState::failed, std::string("cannot create the Avahi client: ") + avahi_strerror(error));
    }
  }

  void updateTxt() {
    AvahiStringList* txt = txtRecord();
    const int result = avahi_entry_group_update_service_txt_strlst(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), announcement_->name.c_str(),
        announcement_->type.c_str(), nullptr, txt);
    avahi_string_list_free(txt);
    if (result < 0) {
      emit(ResponderState::failed, avahi_strerror(result));
    } else {
      emit(avahi_entry_group_get_state(group_) == AVAHI_ENTRY_GROUP_ESTABLISHED ? ResponderState::established
                                                                               : ResponderState::registering);
    }
  }

  AvahiStringList* txtRecord() const {
    AvahiStringList* txt = nullptr;
    // avahi_string_list_add prepends; add in reverse so the record keeps the order.
    for (auto it = announcement_->txt.rbegin(); it != announcement_->txt.rend(); ++it) {
      txt = avahi_string_list_add(txt, txtEntry(it->first, it->second).c_str());
    }
    return txt;
  }

  void renameAfterCollision() {
    char* next = avahi_alternative_service_name(announcement_->name.c_str());
    announcement_->name = normalizeDnsSdText(next, kMaxServiceNameBytes);
    avahi_free(next);
  }

  void freeGroup() {
    if (!group_) return;
    avahi_entry_group_free(group_);  // withdraws the records: the network hears goodbye
    group_ = nullptr;
  }

  void emit(ResponderState state, const std::string& detail = {}) {
    if (listener_ && announcement_) listener_(ResponderEvent{state, announcement_->name, detail});
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiTimeout* reconnect_ = nullptr;
  std::optional<ServiceAnnouncement> announcement_;  // with the name in use
  std::string requested_;                            // the name asked for
  Listener listener_;
};

}  // namespace

std::unique_ptr<DnsSdResponder> makeDnsSdResponder() { return std::make_unique<AvahiResponder>(); }

}  // namespace feedwire
