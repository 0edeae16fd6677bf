// Helper process for the MQTT client's tests: one client in a process of its own, so that
// a test can kill it. Arguments: the broker's URL and the client id. Commands, one a line:
//   will TOPIC PAYLOAD EXPIRY   a retained QoS 1 will (before start)
//   start
//   publish TOPIC PAYLOAD       a retained QoS 1 message; answers "published" or "refused WHY"
//   stopwithwill                answers "stopped"
//   exit                        ends, the client disconnecting cleanly
// Events come as lines of their own: "connected", "disconnected WHY".
#include <iostream>
#include <sstream>
#include <string>

#include "bridge/QvBridgeMqtt.h"
#include "tests/support/QvPeerLoop.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mqtt_peer URL CLIENT_ID\n";
    return 2;
  }
  qvbridge::TBrokerOptions options;
  options.Url = argv[1];
  qvbridge::TMqttClient::THandlers handlers;
  handlers.Connected = [] { std::cout << "connected" << std::endl; };
  handlers.Disconnected = [](const std::string& why) { std::cout << "disconnected " << why << std::endl; };
  qvbridge::TMqttClient client(options, argv[2], handlers);

  bool exit = false;
  qvtest::RunPeerLines(
      [&](const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        qvbridge::TMqttMessage message;
        message.Retain = true;
        if (command == "will") {
          in >> message.Topic >> message.Payload >> message.ExpirySeconds;
          client.SetWill(message);
        } else if (command == "start") {
          client.Start();
        } else if (command == "publish") {
          in >> message.Topic >> message.Payload;
          std::string why;
          std::cout << (client.Publish(message, why) ? "published" : "refused " + why) << std::endl;
        } else if (command == "stopwithwill") {
          client.StopWithWill();
          std::cout << "stopped" << std::endl;
        } else if (command == "exit") {
          exit = true;
        } else {
          std::cout << "unknown command " << command << std::endl;
        }
      },
      [&] { return exit; });
  return 0;
}
