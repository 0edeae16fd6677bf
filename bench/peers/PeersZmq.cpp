/*
 * Runs both ends of a ZeroMQ request/reply exchange: a blocking replier loop, and a requester
 * whose send-then-receive trips keep to the order that REQ demands.
 */
#include "bench/peers/PeersZmq.h"

#include <zmq.h>

#include <cstdio>
#include <stdexcept>

namespace qvbench {

int RunZmqReplier(const std::string& endpoint) {
  void* context = zmq_ctx_new();
  void* socket = context ? zmq_socket(context, ZMQ_REP) : nullptr;
  if (!socket || zmq_bind(socket, endpoint.c_str()) != 0) {
    std::fprintf(stderr, "zmq replier: %s\n", zmq_strerror(zmq_errno()));
    return 1;
  }
  std::printf("ready\n");
  // Stdout into a pipe is fully buffered, so without the flush a parent waiting for this line
  // would not see it.
  std::fflush(stdout);
  zmq_msg_t request;
  zmq_msg_init(&request);
  while (zmq_msg_recv(&request, socket, 0) >= 0) zmq_send(socket, nullptr, 0, 0);
  return 0;
}

TZmqRequester::TZmqRequester(const std::string& endpoint) {
  context_ = zmq_ctx_new();
  socket_ = context_ ? zmq_socket(context_, ZMQ_REQ) : nullptr;
  if (!socket_ || zmq_connect(socket_, endpoint.c_str()) != 0)
    throw std::runtime_error(std::string("zmq requester: ") + zmq_strerror(zmq_errno()));
}

TZmqRequester::~TZmqRequester() {
  if (socket_) {
    // Zero linger drops unsent messages at close; otherwise zmq_ctx_term, which also waits for the
    // socket to be closed, could block on a replier that is gone.
    const int linger = 0;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(socket_);
  }
  if (context_) zmq_ctx_term(context_);
}

void TZmqRequester::RoundTrip(const std::string& payload) {
  char answer[16];
  if (zmq_send(socket_, payload.data(), payload.size(), 0) < 0 || zmq_recv(socket_, answer, sizeof answer, 0) < 0)
    throw std::runtime_error(std::string("zmq round trip: ") + zmq_strerror(zmq_errno()));
}

}  // namespace qvbench
