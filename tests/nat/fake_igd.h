// A UPnP router of canned answers over HTTP on 127.0.0.1 (a port the system picks): its
// description, and one answer per control request as a test hands it. Every control request
// (its SOAP action and body) is kept for the test. Each answer closes its connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorumedo::testing {

// Plays a router's HTTP side on a thread of its own, one connection at a time. The constructor
// binds and starts Run, which accepts a client and hands it to Serve. Serve reads one whole
// request, answers a GET with the description and passes everything else to the test's answerer.
// The answerer therefore runs on the server thread, while the list of kept requests is shared with
// the test thread under mu_. A test checks Ready first, then gives DescriptionUrl to the code
// under test and reads Requests when the exchange is over.
inline const char kCannedDescription[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
    "<minor>0</minor></specVersion><device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
    "<friendlyName>Canned router</friendlyName><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
    "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
    "<serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
    "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
    "<SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList></device></deviceList>"
    "</device></deviceList></device></root>\r\n";

// The body of a SOAP answer: an action's response with its arguments, or a UPnP error.
inline std::string SoapAnswer(const std::string& action, const std::string& arguments) {
  // The response element is the action's name with "Response" added, so AddPortMapping gives
  // u:AddPortMappingResponse. Its namespace is the service type that kCannedDescription announces,
  // and the two have to stay alike. Arguments go in as raw XML, without escaping.
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
         action + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" +
         arguments + "</u:" + action + "Response></s:Body></s:Envelope>\r\n";
}
// Only the body is built here. The HTTP status comes from the Answer, whose default is 200, so a
// test pairs this with 500 itself.
inline std::string SoapError(int code) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::to_string(code) + "</errorCode><errorDescription>canned</errorDescription>"
         "</UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n";
}

class FakeIgd {
 public:
  struct Request {
    std::string action;  // the SOAPAction's name after '#', empty for a GET
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string body;
  };
  // Given a control request, its answer. The description is served on its own.
  using Answerer = std::function<Answer(const Request&)>;

  FakeIgd(Answerer answerer, std::string description = kCannedDescription)
      : answerer_(std::move(answerer)), description_(std::move(description)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The port is still 0 at bind, which lets the system choose one; getsockname then writes the
    // chosen port back into address. A failure at any step leaves fd_ at -1, which Ready reports
    // and which makes Run return at once.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      close(fd_);
      fd_ = -1;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when fd_, port_ and the other members are set, since Run uses them from its
    // first step.
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the socket is closed, so Run cannot poll a descriptor that is
  // gone. It is joined after a failed bind as well, because the thread was started all the same.
  // An idle server notices stop_ within about 20 ms, the timeout of its poll.
  ~FakeIgd() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }

  bool Ready() const { return fd_ >= 0; }
  // The control URLs in the canned description are bare paths, so a client resolves them against
  // this address and comes back to the same port. Serve does not look at the path.
  std::string DescriptionUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/rootDesc.xml";
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> guard(mu_);
    return requests_;
  }

 private:
  void Run() {
    while (!stop_ && fd_ >= 0) {
      pollfd waitFor{fd_, POLLIN, 0};
      if (poll(&waitFor, 1, 20) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
  }

  void Serve(int client) {
    std::string text;
    size_t headerEnd = std::string::npos;
    size_t wanted = 0;
    char buffer[4096];
    // TCP may deliver a request in pieces, so reading goes on until the headers and the announced
    // body are in. A client silent for two seconds gets no answer, and 256 reads of 4096 bytes cap
    // a request at 1 MiB.
    for (int reads = 0; reads < 256; ++reads) {
      pollfd waitFor{client, POLLIN, 0};
      if (poll(&waitFor, 1, 2000) <= 0) return;
      const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      if (headerEnd == std::string::npos) {
        headerEnd = text.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        const std::string head = Lower(text.substr(0, headerEnd));
        const size_t length = head.find("content-length:");
        // The 15 skips "content-length:" itself, and stoul passes over the blank after it. Without
        // that header the request is taken to end with its blank line.
        wanted = length == std::string::npos ? 0 : std::stoul(head.substr(length + 15));
      }
      if (text.size() >= headerEnd + 4 + wanted) break;
    }
    if (headerEnd == std::string::npos) return;
    Request request;
    const std::string head = text.substr(0, headerEnd);
    request.body = text.substr(headerEnd + 4);
    Answer answer;
    if (head.rfind("GET ", 0) == 0) {
      answer.body = description_;
    } else {
      // The header's name is searched in lower case, as HTTP names ignore case, but the action is
      // cut from the original head. From "...WANIPConnection:1#AddPortMapping" in quotes it takes
      // the part between '#' and the closing quote, or the line's end if there is no quote.
      const size_t action = Lower(head).find("soapaction:");
      if (action != std::string::npos) {
        const size_t hash = head.find('#', action);
        const size_t end = head.find_first_of("\"\r", hash);
        if (hash != std::string::npos && end != std::string::npos) {
          request.action = head.substr(hash + 1, end - hash - 1);
        }
      }
      // The answerer runs before mu_ is taken, so a slow one does not block Requests. The request
      // is listed before the reply is sent, so a client that has its answer finds the request
      // already kept.
      answer = answerer_(request);
      std::lock_guard<std::mutex> guard(mu_);
      requests_.push_back(request);
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(answer.status) +
                              (answer.status == 200 ? " OK" : " Internal Server Error") +
                              "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: "
                              "close\r\nContent-Length: " +
                              std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }

  Answerer answerer_;
  std::string description_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Request> requests_;
};

}  // namespace sorumedo::testing
