// The socket is served from the owner's message loop (a descriptor watch) around
// libmosquitto's read, write and housekeeping steps rather than mosquitto_loop: that loop
// waits in select(), which a socket numbered 1024 or above (a process with many named
// objects open) would overrun. What arrives reaches the handlers, and what they publish
// goes out, without a hand-over between threads. The handlers run after libmosquitto's
// step has returned, never inside its callbacks, so that they may publish, subscribe or
// stop. libmosquitto stays in its threaded mode all the same, in which it only queues
// packets: unthreaded, it writes the CONNECT from within the connect call, before a TLS
// handshake is done, and the attempt fails without the TLS error. The client writes
// what it queued itself, at once.
//
// A connection attempt is libmosquitto's non-blocking connect, with a deadline of the
// client's own: an attempt without CONNACK by then is cut (shutdown of the socket, which
// libmosquitto closes at the next attempt), so the kernel's SYN retries never decide.
#include "bridge/QvBridgeMqtt.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32DescriptorWatch.h"

namespace qvbridge {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kProtocolMaximumPacketSize = 268435455;
constexpr size_t kMaxBinaryProperty = 65535;
constexpr TClock::duration kFirstRetry = 100ms;
constexpr TClock::duration kLongestRetry = 5s;
// How long a stop waits for what was published (and its DISCONNECT) to be written.
constexpr TClock::duration kLongestFlush = 1s;
// libmosquitto's keep-alive step runs at least this often while a connection lives.
constexpr TClock::duration kHousekeeping = 1s;
// MQTT 5 DISCONNECT reason codes.
constexpr int kNormalDisconnection = 0x00;
constexpr int kDisconnectWithWill = 0x04;
// Reason codes from the broker start here; lower values are libmosquitto's own errors.
constexpr int kFirstBrokerReason = 0x80;

void InitLibrary() { [[maybe_unused]] static const int initialised = mosquitto_lib_init(); }

struct MosquittoDeleter {
  void operator()(mosquitto* client) const { mosquitto_destroy(client); }
};

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

class PropertyList {
public:
  PropertyList() = default;
  ~PropertyList() { mosquitto_property_free_all(&list_); }
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;

  mosquitto_property** Out() { return &list_; }
  mosquitto_property* Get() const { return list_; }
  void Release() { list_ = nullptr; }

private:
  mosquitto_property* list_ = nullptr;
};

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string LibraryErrorText(int rc, int error) {
  switch (rc) {
    case MOSQ_ERR_ERRNO: return LowerFirst(std::strerror(error));
    case MOSQ_ERR_CONN_LOST: return "connection lost";
    case MOSQ_ERR_KEEPALIVE: return "the broker stopped answering (keep-alive)";
    case MOSQ_ERR_EAI: return "the broker's host name does not resolve";
    case MOSQ_ERR_NO_CONN: return "not connected to the broker";
    default: {
      std::string text = LowerFirst(mosquitto_strerror(rc));
      if (text.ends_with('.')) text.pop_back();
      return text;
    }
  }
}

// libmosquitto logs the cause of a failed TLS handshake, and only there.
std::string LoggedErrorText(const std::string& line) {
  constexpr std::string_view kOpenSsl = "OpenSSL Error[";
  if (!line.starts_with(kOpenSsl)) return line;
  const size_t text = line.find("]: ");
  return "TLS error: " + line.substr(text == std::string::npos ? 0 : text + 3);
}

bool CheckText(const std::string& text, const char* what, std::string& why) {
  if (text.size() <= kMaxBinaryProperty &&
      mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS)
    return true;
  why = std::string(what) + " is not UTF-8 text of at most 65535 bytes without NUL";
  return false;
}

bool CheckTopicName(const std::string& topic, const char* what, std::string& why) {
  if (!CheckText(topic, what, why)) return false;
  if (topic.empty() || mosquitto_pub_topic_check2(topic.data(), topic.size()) != MOSQ_ERR_SUCCESS) {
    why = std::string(what) + " '" + topic + "' is empty or has a wildcard (+ or #)";
    return false;
  }
  return true;
}

void CheckQos(int qos) {
  if (qos < 0 || qos > 2) throw std::invalid_argument("MQTT QoS must be 0, 1 or 2, not " + std::to_string(qos));
}

// The MQTT 5 properties of a message or will; false with why when MQTT cannot carry them.
bool BuildProperties(const TMqttMessage& message, PropertyList& properties, std::string& why) {
  if (!CheckTopicName(message.Topic, "the topic", why)) return false;
  if (!message.ResponseTopic.empty() && !CheckTopicName(message.ResponseTopic, "the response topic", why)) return false;
  if (message.CorrelationData.size() > kMaxBinaryProperty) {
    why = "the correlation data is " + std::to_string(message.CorrelationData.size()) +
          " bytes; MQTT carries at most 65535";
    return false;
  }
  int rc = MOSQ_ERR_SUCCESS;
  if (message.ExpirySeconds != 0)
    rc = mosquitto_property_add_int32(properties.Out(), MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, message.ExpirySeconds);
  if (rc == MOSQ_ERR_SUCCESS && !message.ResponseTopic.empty())
    rc = mosquitto_property_add_string(properties.Out(), MQTT_PROP_RESPONSE_TOPIC, message.ResponseTopic.c_str());
  if (rc == MOSQ_ERR_SUCCESS && !message.CorrelationData.empty())
    rc = mosquitto_property_add_binary(properties.Out(), MQTT_PROP_CORRELATION_DATA, message.CorrelationData.data(),
                                       static_cast<uint16_t>(message.CorrelationData.size()));
  if (rc != MOSQ_ERR_SUCCESS) why = LibraryErrorText(rc, errno);
  return rc == MOSQ_ERR_SUCCESS;
}

size_t VariableIntegerSize(size_t value) { return value < 128 ? 1 : value < 16384 ? 2 : value < 2097152 ? 3 : 4; }

// The PUBLISH packet as it goes on the wire: fixed header, topic, packet id (QoS 1 and
// 2), properties, payload; what the broker's maximum packet size counts.
size_t PublishPacketSize(const TMqttMessage& message) {
  size_t properties = 0;
  if (message.ExpirySeconds != 0) properties += 1 + 4;
  if (!message.ResponseTopic.empty()) properties += 1 + 2 + message.ResponseTopic.size();
  if (!message.CorrelationData.empty()) properties += 1 + 2 + message.CorrelationData.size();
  const size_t remaining = 2 + message.Topic.size() + (message.Qos > 0 ? 2 : 0) + VariableIntegerSize(properties) +
                           properties + message.Payload.size();
  return 1 + VariableIntegerSize(remaining) + remaining;
}

// libmosquitto writes with write(), so a broker that has gone away raises SIGPIPE on the
// thread that wrote: now the owner's, whose stop-signal pump (win32::TSignalPump) blocks
// it and would take it for a stop. The broken connection's own signal is taken here, at
// once, before the loop reads its signals; a program that does not block SIGPIPE must
// ignore it, as before.
void TakeBrokenPipeSignal() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  const timespec now{};
  sigtimedwait(&brokenPipe, nullptr, &now);
}

// OpenSSL would otherwise ask the terminal for the pass phrase of an encrypted key.
int NoKeyPassPhrase(char*, int, int, void*) { return 0; }

TBrokerAddress CheckedAddress(const TBrokerOptions& options) {
  CheckBrokerOptions(options);
  return ParseBrokerUrl(options.Url);
}

void CheckSetUp(int rc, const char* what) {
  if (rc != MOSQ_ERR_SUCCESS) throw EBridgeUsage(std::string(what) + ": " + mosquitto_strerror(rc));
}

struct ConnectedEvent {};
struct DisconnectedEvent {
  std::string Why;
};
struct RefusedEvent {
  std::string Topic, Why;
};
using Event = std::variant<ConnectedEvent, DisconnectedEvent, RefusedEvent, TMqttMessage>;

}  // namespace

class TMqttClient::TImpl {
public:
  TImpl(TBrokerOptions options, std::string clientId, THandlers handlers);
  ~TImpl();
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  void SetWill(const TMqttMessage& will);
  void Subscribe(std::string filter, int qos);
  void Start();
  bool Connected() const { return connected_; }
  bool Publish(const TMqttMessage& message, std::string& why);
  uint32_t MaximumPacketSize() const { return maximumPacketSize_; }
  void Stop(int reason);

private:
  enum class Phase { Waiting, Connecting, Connected };

  void OnWatch(unsigned events);
  void BeginAttempt();
  void Service(unsigned events);
  bool Step(int rc, int error);
  void EndConnection(std::string why);
  std::string FailureText(int rc, int error) const;
  // What the socket is watched for, and when the watch is due next.
  void Rearm();
  // Writes what libmosquitto queued, outside its steps: a publish or a subscription.
  void WriteQueued();
  void DeliverEvents();
  void Deliver(Event& event);
  void Finish(int reason);

  static void OnConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property* properties);
  static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property* properties);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property* properties);
  static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property* properties);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  const TBrokerOptions options_;
  const TBrokerAddress address_;
  const THandlers handlers_;
  std::unique_ptr<mosquitto, MosquittoDeleter> client_;
  win32::TDescriptorWatch watch_;
  bool started_ = false;
  bool stopped_ = false;
  bool connected_ = false;
  uint32_t maximumPacketSize_ = kProtocolMaximumPacketSize;

  // What libmosquitto's callbacks found, for the handlers once its step has returned.
  std::deque<Event> events_;
  // The topics of QoS 1 messages awaiting their PUBACK, by message id.
  std::map<int, std::string> unacknowledged_;
  bool delivering_ = false;
  std::vector<std::pair<std::string, int>> subscriptions_;
  std::string loggedError_;

  Phase phase_ = Phase::Waiting;
  TClock::time_point retryAt_{};
  TClock::time_point attemptDeadline_{};
  TClock::duration retryDelay_ = kFirstRetry;
  bool addressGiven_ = false;
  bool stopping_ = false;
};

TMqttClient::TImpl::TImpl(TBrokerOptions options, std::string clientId, THandlers handlers)
    : options_(std::move(options)),
      address_(CheckedAddress(options_)),
      handlers_(std::move(handlers)),
      watch_([this](unsigned events) { OnWatch(events); }) {
  InitLibrary();
  client_.reset(mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), true, this));
  if (!client_)
    throw EBridgeUsage(errno == EINVAL
                           ? "the MQTT client id '" + clientId + "' is not valid UTF-8 of at most 65535 bytes"
                           : "libmosquitto could not make a client: " + LowerFirst(std::strerror(errno)));
  mosquitto* client = client_.get();
  CheckSetUp(mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), "MQTT 5");
  // Without it a QoS 1 round trip waits 40-90 ms for delayed acknowledgments.
  CheckSetUp(mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  CheckSetUp(mosquitto_threaded_set(client, true), "threaded mode");
  mosquitto_connect_v5_callback_set(client, &TImpl::OnConnect);
  mosquitto_disconnect_v5_callback_set(client, &TImpl::OnDisconnect);
  mosquitto_message_v5_callback_set(client, &TImpl::OnMessage);
  mosquitto_publish_v5_callback_set(client, &TImpl::OnPublish);
  if (!options_.Username.empty()) {
    const std::string password = options_.PasswordFile.empty() ? "" : ReadBrokerPassword(options_.PasswordFile);
    CheckSetUp(mosquitto_username_pw_set(client, options_.Username.c_str(),
                                         options_.PasswordFile.empty() ? nullptr : password.c_str()),
               "the user name");
  }
  if (address_.Tls) {
    const bool withCertificate = !options_.CertFile.empty();
    CheckSetUp(mosquitto_tls_set(client, options_.CaFile.c_str(), nullptr,
                                 withCertificate ? options_.CertFile.c_str() : nullptr,
                                 withCertificate ? options_.KeyFile.c_str() : nullptr, &NoKeyPassPhrase),
               "the TLS files");
  }
}

TMqttClient::TImpl::~TImpl() { Stop(kNormalDisconnection); }

void TMqttClient::TImpl::SetWill(const TMqttMessage& will) {
  if (started_) throw std::logic_error("the will of an MQTT client must be set before Start");
  CheckQos(will.Qos);
  PropertyList properties;
  std::string why;
  if (!BuildProperties(will, properties, why)) throw std::invalid_argument("the will: " + why);
  const int rc = mosquitto_will_set_v5(client_.get(), will.Topic.c_str(), static_cast<int>(will.Payload.size()),
                                       will.Payload.data(), will.Qos, will.Retain, properties.Get());
  if (rc != MOSQ_ERR_SUCCESS) throw std::invalid_argument("the will: " + LibraryErrorText(rc, errno));
  properties.Release();  // libmosquitto owns them now
}

void TMqttClient::TImpl::Subscribe(std::string filter, int qos) {
  CheckQos(qos);
  std::string why;
  if (!CheckText(filter, "the topic filter", why) || filter.empty() ||
      mosquitto_sub_topic_check2(filter.data(), filter.size()) != MOSQ_ERR_SUCCESS)
    throw std::invalid_argument("'" + filter + "' is not an MQTT topic filter");
  subscriptions_.emplace_back(filter, qos);
  if (connected_ && mosquitto_subscribe_v5(client_.get(), nullptr, filter.c_str(), qos, 0, nullptr) == MOSQ_ERR_SUCCESS)
    WriteQueued();
}

void TMqttClient::TImpl::Start() {
  if (started_) throw std::logic_error("an MQTT client is started once");
  started_ = true;
  BeginAttempt();
  Rearm();
}

bool TMqttClient::TImpl::Publish(const TMqttMessage& message, std::string& why) {
  CheckQos(message.Qos);
  if (!connected_) {
    why = stopped_ ? "the MQTT client has stopped" : "not connected to the broker";
    return false;
  }
  PropertyList properties;
  if (!BuildProperties(message, properties, why)) return false;
  const size_t size = PublishPacketSize(message);
  if (size > maximumPacketSize_) {
    why = "the message to '" + message.Topic + "' makes a packet of " + std::to_string(size) + " bytes, more than " +
          (maximumPacketSize_ == kProtocolMaximumPacketSize ? "MQTT's largest packet"
                                                            : "the broker's maximum packet size") +
          " of " + std::to_string(maximumPacketSize_) + " bytes";
    return false;
  }
  int mid = 0;
  const int rc =
      mosquitto_publish_v5(client_.get(), &mid, message.Topic.c_str(), static_cast<int>(message.Payload.size()),
                           message.Payload.data(), message.Qos, message.Retain, properties.Get());
  if (rc != MOSQ_ERR_SUCCESS) {
    why = LibraryErrorText(rc, errno);
    return false;
  }
  if (message.Qos > 0) unacknowledged_.emplace(mid, message.Topic);
  WriteQueued();
  return true;
}

void TMqttClient::TImpl::WriteQueued() {
  // A write that failed leaves the packets with libmosquitto, which keeps a QoS 1
  // message for the next connection; the next step of the watch finds this one lost.
  if (mosquitto_want_write(client_.get()) && mosquitto_loop_write(client_.get(), 1) != MOSQ_ERR_SUCCESS) {
    TakeBrokenPipeSignal();
    watch_.SetDeadline(TClock::now());
    return;
  }
  Rearm();
}

void TMqttClient::TImpl::Stop(int reason) {
  if (stopped_) return;
  stopped_ = true;
  if (started_) Finish(reason);
  connected_ = false;
  events_.clear();
  unacknowledged_.clear();
  watch_.Watch(-1, 0);
  watch_.SetDeadline(std::nullopt);
}

void TMqttClient::TImpl::OnWatch(unsigned events) {
  if (stopped_) return;
  if (phase_ != Phase::Waiting && (events & ~win32::TDescriptorWatch::TimedOut) != 0) Service(events);
  const TClock::time_point now = TClock::now();
  if (phase_ == Phase::Waiting && now >= retryAt_) {
    BeginAttempt();
  } else if (phase_ == Phase::Connecting && now >= attemptDeadline_) {
    EndConnection("connect timed out");
  } else if (phase_ == Phase::Connected && (events & win32::TDescriptorWatch::TimedOut) != 0) {
    Step(mosquitto_loop_misc(client_.get()), errno);
  }
  DeliverEvents();
  if (!stopped_) Rearm();
}

void TMqttClient::TImpl::BeginAttempt() {
  mosquitto* client = client_.get();
  loggedError_.clear();
  // Logging formats a line per packet; it is on only while an attempt may need its words.
  mosquitto_log_callback_set(client, &TImpl::OnLog);
  phase_ = Phase::Connecting;
  attemptDeadline_ = TClock::now() + std::chrono::milliseconds(options_.ConnectTimeoutMs);
  const int rc = addressGiven_ ? mosquitto_reconnect_async(client)
                               : mosquitto_connect_bind_async(client, address_.Host.c_str(), address_.Port,
                                                              static_cast<int>(options_.KeepAliveSeconds), nullptr);
  const int error = errno;
  addressGiven_ = true;
  if (rc != MOSQ_ERR_SUCCESS) EndConnection(FailureText(rc, error));
}

void TMqttClient::TImpl::Rearm() {
  const int socket = phase_ == Phase::Waiting ? -1 : mosquitto_socket(client_.get());
  unsigned events = win32::TDescriptorWatch::Readable;
  if (socket >= 0 && mosquitto_want_write(client_.get())) events |= win32::TDescriptorWatch::Writable;
  watch_.Watch(socket, events);
  TClock::time_point due = TClock::now() + kHousekeeping;
  if (phase_ == Phase::Waiting) due = retryAt_;
  if (phase_ == Phase::Connecting) due = std::min(due, attemptDeadline_);
  // What came outside a step (a connect refused at once) goes to the handlers soon, not
  // from inside the call that found it.
  if (!events_.empty()) due = TClock::now();
  watch_.SetDeadline(due);
}

void TMqttClient::TImpl::Service(unsigned events) {
  using win32::TDescriptorWatch;
  mosquitto* client = client_.get();
  if (events & (TDescriptorWatch::Readable | TDescriptorWatch::Failed)) {
    const int rc = mosquitto_loop_read(client, 1);
    if (!Step(rc, errno)) return;
    // A refused or unreachable connect shows here; libmosquitto may not have read it.
    int error = 0;
    socklen_t length = sizeof error;
    if (phase_ == Phase::Connecting && (events & TDescriptorWatch::Failed) &&
        getsockopt(mosquitto_socket(client), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
      EndConnection(LowerFirst(std::strerror(error)));
      return;
    }
  }
  // What the read's callbacks queued (acknowledgments, the subscriptions) goes out now.
  if (mosquitto_want_write(client) && ((events & TDescriptorWatch::Writable) || phase_ == Phase::Connected)) {
    const int rc = mosquitto_loop_write(client, 1);
    if (!Step(rc, errno)) return;
  }
  Step(mosquitto_loop_misc(client), errno);
}

// False when the connection ended, here or in a callback of the step.
bool TMqttClient::TImpl::Step(int rc, int error) {
  if (phase_ == Phase::Waiting) return false;
  if (rc == MOSQ_ERR_SUCCESS) return true;
  EndConnection(FailureText(rc, error));
  return false;
}

void TMqttClient::TImpl::EndConnection(std::string why) {
  if (phase_ == Phase::Waiting) return;
  TakeBrokenPipeSignal();
  const int socket = mosquitto_socket(client_.get());
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
  phase_ = Phase::Waiting;
  connected_ = false;
  retryAt_ = TClock::now() + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
  events_.push_back(DisconnectedEvent{std::move(why)});
}

std::string TMqttClient::TImpl::FailureText(int rc, int error) const {
  if (!loggedError_.empty()) return LoggedErrorText(loggedError_);
  return LibraryErrorText(rc, error);
}

void TMqttClient::TImpl::DeliverEvents() {
  // A handler that pumps messages cannot come back here (the watch is not re-entered),
  // but a handler may stop the client.
  if (delivering_) return;
  delivering_ = true;
  while (!events_.empty() && !stopped_) {
    Event event = std::move(events_.front());
    events_.pop_front();
    try {
      Deliver(event);
    } catch (const std::exception& error) {
      win32::HandleApplicationException(error);
    }
  }
  delivering_ = false;
}

void TMqttClient::TImpl::Deliver(Event& event) {
  if (std::holds_alternative<ConnectedEvent>(event)) {
    if (handlers_.Connected) handlers_.Connected();
  } else if (auto* lost = std::get_if<DisconnectedEvent>(&event)) {
    if (handlers_.Disconnected) handlers_.Disconnected(lost->Why);
  } else if (auto* refused = std::get_if<RefusedEvent>(&event)) {
    if (handlers_.Refused) handlers_.Refused(refused->Topic, refused->Why);
  } else if (handlers_.Message) {
    handlers_.Message(std::move(std::get<TMqttMessage>(event)));
  }
}

void TMqttClient::TImpl::Finish(int reason) {
  stopping_ = true;
  mosquitto* client = client_.get();
  if (phase_ != Phase::Connected) return;
  // libmosquitto closes its socket once the DISCONNECT is written. Closed with input
  // unread, a socket answers with RST, and a broker still writing to it then drops the
  // connection without reading the DISCONNECT, and publishes the will. A descriptor of
  // its own keeps the socket open until the broker has closed its side.
  const int lingering = fcntl(mosquitto_socket(client), F_DUPFD_CLOEXEC, 0);
  mosquitto_disconnect_v5(client, reason, nullptr);
  // The DISCONNECT goes after everything queued before it.
  const TClock::time_point deadline = TClock::now() + kLongestFlush;
  for (int socket = mosquitto_socket(client); socket >= 0 && mosquitto_want_write(client);
       socket = mosquitto_socket(client)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) break;
    pollfd fd{socket, POLLOUT, 0};
    if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (mosquitto_loop_write(client, 1) != MOSQ_ERR_SUCCESS) break;
  }
  TakeBrokenPipeSignal();
  if (lingering < 0) return;
  shutdown(lingering, SHUT_WR);
  char discarded[65536];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    pollfd fd{lingering, POLLIN, 0};
    if (left <= 0 || (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)) break;
    const ssize_t got = recv(lingering, discarded, sizeof discarded, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  close(lingering);
}

void TMqttClient::TImpl::OnConnect(mosquitto* client, void* self, int rc, int, const mosquitto_property* properties) {
  auto* impl = static_cast<TImpl*>(self);
  if (impl->stopping_ || impl->phase_ != Phase::Connecting) return;
  if (rc != 0) {
    impl->EndConnection("the broker refused the connection: " + LowerFirst(mosquitto_reason_string(rc)));
    return;
  }
  mosquitto_log_callback_set(client, nullptr);
  uint32_t limit = kProtocolMaximumPacketSize;
  mosquitto_property_read_int32(properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, &limit, false);
  impl->maximumPacketSize_ = limit;
  impl->connected_ = true;
  impl->loggedError_.clear();  // words for this attempt's failure, which did not come
  // Queued before anything the owner publishes from its Connected handler.
  for (const auto& [filter, qos] : impl->subscriptions_)
    mosquitto_subscribe_v5(client, nullptr, filter.c_str(), qos, 0, nullptr);
  impl->phase_ = Phase::Connected;
  impl->retryDelay_ = kFirstRetry;
  impl->events_.push_back(ConnectedEvent{});
}

void TMqttClient::TImpl::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  const int error = errno;
  auto* impl = static_cast<TImpl*>(self);
  if (impl->stopping_ || impl->phase_ == Phase::Waiting) return;
  impl->EndConnection(rc >= kFirstBrokerReason ? "the broker disconnected: " + LowerFirst(mosquitto_reason_string(rc))
                                               : impl->FailureText(rc, error));
}

void TMqttClient::TImpl::OnMessage(mosquitto*, void* self, const mosquitto_message* received,
                                   const mosquitto_property* properties) {
  TMqttMessage message;
  message.Topic = received->topic;
  if (received->payloadlen > 0)
    message.Payload.assign(static_cast<const char*>(received->payload), static_cast<size_t>(received->payloadlen));
  message.Qos = received->qos;
  message.Retain = received->retain;
  mosquitto_property_read_int32(properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &message.ExpirySeconds, false);
  char* responseTopic = nullptr;
  if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
    const std::unique_ptr<char, FreeDeleter> owned(responseTopic);
    message.ResponseTopic = responseTopic;
  }
  void* correlation = nullptr;
  uint16_t length = 0;
  if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false)) {
    const std::unique_ptr<void, FreeDeleter> owned(correlation);
    message.CorrelationData.assign(static_cast<const char*>(correlation), length);
  }
  static_cast<TImpl*>(self)->events_.push_back(std::move(message));
}

void TMqttClient::TImpl::OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
  auto* impl = static_cast<TImpl*>(self);
  const auto found = impl->unacknowledged_.find(mid);
  if (found == impl->unacknowledged_.end()) return;
  std::string topic = std::move(found->second);
  impl->unacknowledged_.erase(found);
  if (reason >= kFirstBrokerReason)
    impl->events_.push_back(
        RefusedEvent{std::move(topic), "the broker refused it: " + LowerFirst(mosquitto_reason_string(reason))});
}

void TMqttClient::TImpl::OnLog(mosquitto*, void* self, int level, const char* text) {
  if ((level & MOSQ_LOG_ERR) == 0) return;
  static_cast<TImpl*>(self)->loggedError_ = text;
}

TMqttClient::TMqttClient(TBrokerOptions options, std::string clientId, THandlers handlers)
    : impl_(std::make_unique<TImpl>(std::move(options), std::move(clientId), std::move(handlers))) {}

TMqttClient::~TMqttClient() = default;

void TMqttClient::SetWill(TMqttMessage will) { impl_->SetWill(will); }
void TMqttClient::Subscribe(std::string filter, int qos) { impl_->Subscribe(std::move(filter), qos); }
void TMqttClient::Start() { impl_->Start(); }
bool TMqttClient::Connected() const { return impl_->Connected(); }
bool TMqttClient::Publish(const TMqttMessage& message, std::string& why) { return impl_->Publish(message, why); }
uint32_t TMqttClient::MaximumPacketSize() const { return impl_->MaximumPacketSize(); }
void TMqttClient::StopWithWill() { impl_->Stop(kDisconnectWithWill); }

}  // namespace qvbridge
