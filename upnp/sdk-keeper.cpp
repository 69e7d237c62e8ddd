#include "sdk-keeper.h"

#include <gio/gio.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <upnp/upnp.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "device-table.h"
#include "lan-interface.h"
#include "lan-search.h"
#include "lumen-upnp-events.h"

namespace {

// Changes come in bursts (a link, its addresses, its routes): the choice
// is made again once the network has been quiet this long.
constexpr guint kSettleMs = 300;

// The SDK is one per process: one keeper at a time holds it. Never
// destroyed, since a keeper may still be finishing when the process exits.
struct SdkOwner {
  std::mutex mutex;
  std::condition_variable free;
  bool owned = false;
};
SdkOwner& sdk_owner() {
  static auto* owner = new SdkOwner;
  return *owner;
}
// Keepers whose thread has not ended: with no discovery object, they are
// winding down.
std::atomic<int> live_keepers;

}  // namespace

struct SdkKeeper::State {
  explicit State(std::shared_ptr<DeviceTable> devices)
      : table(std::move(devices)), context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}
  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const std::shared_ptr<DeviceTable> table;
  GMainContext* const context;
  GMainLoop* const loop;
  std::atomic<bool> stopping{false};
  std::atomic<bool> search_posted{false};
  gulong monitor_handler = 0;  // on the default network monitor, connected and cut by the host's thread

  // The keeper's thread alone touches these.
  bool search_wanted = false;
  bool assessed = false;                // the network has been looked at once
  std::optional<LanInterface> running;  // where the SDK runs
  UpnpClient_Handle client = -1;
  std::unique_ptr<LanSearch> lan_search;  // while the SDK runs
  GSource* settle = nullptr;
  GSource* reconcile = nullptr;
};

namespace {

using State = SdkKeeper::State;

void destroy_source(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

// Every callback runs on the keeper's thread: never in the caller's, as
// g_main_context_invoke would while the context has no owner yet.
void post(State& state, GSourceFunc callback) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, callback, &state, nullptr);
  g_source_attach(source, state.context);
  g_source_unref(source);
}

GSource* add_timeout(State& state, guint ms, GSourceFunc callback) {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, callback, &state, nullptr);
  g_source_attach(source, state.context);
  return source;
}

void send_search(State& state) {
  state.table->search_started(g_get_monotonic_time());
  const int result = UpnpSearchAsync(state.client, 5, LUMEN_UPNP_BACKEND_SERVICE_TYPE, nullptr);
  if (result != UPNP_E_SUCCESS) {
    g_warning("Fail to start upnp listener: %d", result);
    return;
  }
  // The SDK's copies may have left by another interface, or by none.
  if (state.lan_search && !state.lan_search->send(5, LUMEN_UPNP_BACKEND_SERVICE_TYPE))
    g_warning("Cannot send the search out of %s: %s", state.running->name.c_str(), g_strerror(errno));
  g_debug("Search sent on %s", state.running->name.c_str());
}

gboolean lose_the_silent(gpointer data) noexcept {
  auto& state = *static_cast<State*>(data);
  g_source_unref(state.reconcile);
  state.reconcile = nullptr;
  state.table->lose_unconfirmed();
  return G_SOURCE_REMOVE;
}

void stop_sdk(State& state) {
  if (!state.running) return;
  destroy_source(state.reconcile);
  state.lan_search.reset();
  UpnpFinish();
  // Once the object is gone there is nobody to tell.
  if (!state.stopping) g_debug("UPnP discovery stopped on %s", state.running->name.c_str());
  state.running.reset();
  state.client = -1;
}

void start_sdk(State& state, const LanInterface& lan) {
  int result = UpnpInit2(lan.name.c_str(), 0);
  if (result != UPNP_E_SUCCESS) {
    g_warning("Fail to inilialize upnp SDK: %d", result);
    return;
  }
  result = UpnpRegisterClient(_upnp_event_handler, nullptr, &state.client);
  if (result != UPNP_E_SUCCESS) {
    g_warning("Fail to start upnp client: %d", result);
    UpnpFinish();
    return;
  }
  state.running = lan;
  state.lan_search = LanSearch::open(lan, state.context);
  if (!state.lan_search)
    g_warning("Cannot search out of %s: %s; searches leave by the routing table", lan.name.c_str(), g_strerror(errno));
  g_debug("UPnP discovery started on %s (%s, index %u)", lan.name.c_str(), lan.address.c_str(), lan.index);
  // Backends recorded before the change have the search's window to say
  // they are still there.
  const bool reconciling = state.table->has_unconfirmed();
  if (state.search_wanted || reconciling) send_search(state);
  if (reconciling)
    state.reconcile = add_timeout(state, DeviceTable::kSearchAnswerWindowUs / 1000, lose_the_silent);
}

void follow_network(State& state) {
  const std::optional<LanInterface> lan = choose_lan_interface(read_network_interfaces(),
                                                               read_default_route_interface());
  const bool first_look = !std::exchange(state.assessed, true);
  if (lan == state.running && !first_look) return;
  if (state.running) {
    stop_sdk(state);
    state.table->mark_all_unconfirmed();
  }
  if (!lan) {
    g_debug("No network interface to discover backends on: waiting for one");
    return;
  }
  if (lan->settling) {
    g_debug("Waiting for the addresses of %s to settle", lan->name.c_str());
    return;
  }
  start_sdk(state, *lan);
}

gboolean network_settled(gpointer data) noexcept {
  auto& state = *static_cast<State*>(data);
  g_source_unref(state.settle);
  state.settle = nullptr;
  follow_network(state);
  return G_SOURCE_REMOVE;
}

// On the keeper's thread: the choice is made again once the burst is over.
gboolean network_changed(gpointer data) noexcept {
  auto& state = *static_cast<State*>(data);
  destroy_source(state.settle);
  state.settle = add_timeout(state, kSettleMs, network_settled);
  return G_SOURCE_REMOVE;
}

// The network monitor's signal, in whatever context the monitor serves.
void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) noexcept {
  auto& state = **static_cast<std::shared_ptr<State>*>(data);
  post(state, network_changed);
}

gboolean search_requested(gpointer data) noexcept {
  auto& state = *static_cast<State*>(data);
  state.search_posted = false;
  state.search_wanted = true;
  if (state.running) send_search(state);
  return G_SOURCE_REMOVE;
}

// Links and addresses, which the network monitor does not report: any
// message of the kernel's is a reason to look again.
gboolean netlink_readable(GSocket* socket, GIOCondition, gpointer data) noexcept {
  char buffer[8192];
  while (g_socket_receive_with_blocking(socket, buffer, sizeof buffer, FALSE, nullptr, nullptr) > 0) {
  }
  return network_changed(data), G_SOURCE_CONTINUE;
}

GSocket* watch_links_and_addresses(State& state) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // IPv6 addresses too: the SDK binds them once their checks are over.
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  GSocket* socket = nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    socket = g_socket_new_from_fd(fd, nullptr);
  if (socket == nullptr) {
    close(fd);
    g_warning("Cannot follow the network's links and addresses: discovery stays on the interface it starts on");
    return nullptr;
  }
  GSource* source = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(netlink_readable), &state, nullptr);
  g_source_attach(source, state.context);
  g_source_unref(source);  // the context holds it until the socket goes
  return socket;
}

bool take_the_sdk(State& state) {
  SdkOwner& owner = sdk_owner();
  std::unique_lock lock(owner.mutex);
  owner.free.wait(lock, [&] { return !owner.owned || state.stopping; });
  if (state.stopping) return false;
  owner.owned = true;
  return true;
}

void give_the_sdk_back() {
  SdkOwner& owner = sdk_owner();
  std::lock_guard lock(owner.mutex);
  owner.owned = false;
  owner.free.notify_all();
}

gpointer keep_sdk(gpointer data) noexcept {
  auto* shared = static_cast<std::shared_ptr<State>*>(data);
  State& state = **shared;
  g_main_context_push_thread_default(state.context);
  if (take_the_sdk(state)) {
    GSocket* netlink = watch_links_and_addresses(state);
    follow_network(state);
    g_main_loop_run(state.loop);
    destroy_source(state.settle);
    if (netlink != nullptr) {
      g_socket_close(netlink, nullptr);
      g_object_unref(netlink);
    }
    stop_sdk(state);
    give_the_sdk_back();
  }
  // Sources still attached (a search asked for late) go with the context.
  g_main_context_pop_thread_default(state.context);
  --live_keepers;
  delete shared;
  return nullptr;
}

}  // namespace

std::unique_ptr<SdkKeeper> SdkKeeper::start(std::shared_ptr<DeviceTable> table) {
  auto state = std::make_shared<State>(std::move(table));
  // The monitor serves the context of whoever first asked for it; its
  // signal only hands the news over to the keeper's thread.
  state->monitor_handler = g_signal_connect_data(
      g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed),
      new std::shared_ptr<State>(state),
      [](gpointer data, GClosure*) noexcept { delete static_cast<std::shared_ptr<State>*>(data); },
      GConnectFlags(0));
  std::unique_ptr<SdkKeeper> keeper(new SdkKeeper(state));
  auto* for_thread = new std::shared_ptr<State>(std::move(state));
  ++live_keepers;  // undone by the thread as it ends
  GThread* thread = g_thread_try_new("lumen-sdk", keep_sdk, for_thread, nullptr);
  if (thread == nullptr) {
    --live_keepers;
    delete for_thread;
    return nullptr;  // the keeper's destructor undoes the rest
  }
  g_thread_unref(thread);  // it ends on its own
  return keeper;
}

SdkKeeper::SdkKeeper(std::shared_ptr<State> state) : state_(std::move(state)) {}

SdkKeeper::~SdkKeeper() {
  g_signal_handler_disconnect(g_network_monitor_get_default(), state_->monitor_handler);
  {
    SdkOwner& owner = sdk_owner();
    std::lock_guard lock(owner.mutex);
    state_->stopping = true;
    owner.free.notify_all();
  }
  // A quit before the loop runs would be lost: the loop quits itself.
  post(*state_, [](gpointer data) noexcept {
    g_main_loop_quit(static_cast<State*>(data)->loop);
    return G_SOURCE_REMOVE;
  });
}

void SdkKeeper::search() {
  // One search waiting is enough: another would look for the same backends.
  if (state_->search_posted.exchange(true)) return;
  post(*state_, search_requested);
}

bool sdk_winding_down() {
  return live_keepers > 0;
}
