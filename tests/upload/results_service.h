#pragma once

// A small results service on 127.0.0.1 inside the test process, over plain
// HTTP or TLS. It checks what the real service checks: the headers, the
// signature over the raw body before anything is parsed, a body that is
// compact with sorted members, a document whose numbers are rounded as the
// builder rounds them and whose output hashes are SHA-256 texts, a nonce used
// only once; and it answers as the real service does, unless a test scripts
// another answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "upload/upload_json.h"

namespace ostvale::upload::testing {

// How the service answers instead of its own logic.
struct ScriptedAnswer {
  enum class Kind { answer, stall, close, huge, hangUp };
  Kind kind = Kind::answer;
  int status = 200;
  std::string body;
  std::string extraHeader;  // one "Name: value" line, e.g. a Location

  static ScriptedAnswer reply(int status, std::string body, std::string header = "") {
    return {Kind::answer, status, std::move(body), std::move(header)};
  }
  static ScriptedAnswer failure(Kind kind) { return {kind, 0, "", ""}; }
};

// What the service saw of one request, and what it made of it.
struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::string> headerOrder;        // names as sent, in order
  std::string body;
  int status = 0;  // the status it answered
};

// A TLS server identity: key and certificate for 127.0.0.1, PEM texts.
struct TlsIdentity {
  std::string certificatePem;
  std::string keyPem;
};

inline TlsIdentity makeLoopbackIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert, key, EVP_sha256());
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
  };
  TlsIdentity identity;
  identity.certificatePem = pem([&](BIO* bio) { PEM_write_bio_X509(bio, cert); });
  identity.keyPem = pem(
      [&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

// Decimals a number at `path` may carry ("scores.cpuSingle", "fpsScenes[].avg"):
// frame rates in the score keys and a scene's clock 1, the inference errors 6,
// every other figure 3, the builder's or the suite's that it copies; a
// correctness row's error travels as measured (nothing).
inline std::optional<int> decimalsAt(std::string_view path) {
  if (path == "correctness.tests[].maxAbsError") return std::nullopt;
  if (path == "inference.int8Mae" || path == "inference.fp16Mae") return 6;
  if (path == "fpsScenes[].clockMHz") return 1;
  if (path.starts_with("scores.fps") && path.find("Sustained") == std::string_view::npos &&
      (path.ends_with("Avg") || path.ends_with("Low"))) {
    return 1;
  }
  return 3;
}

// True when `value` written with `decimals` decimals reads back as itself.
inline bool hasAtMostDecimals(double value, int decimals) {
  char text[400];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  double back = 0;
  std::from_chars(text, written.ptr, back);
  return written.ec == std::errc() && back == value;
}

// The first fault in the content of an upload document: a number with more
// decimals than its rounding leaves, or an output hash that is not 64
// lowercase hexadecimal digits. Nothing when there is none.
inline std::optional<std::string> documentFault(const nlohmann::json& value,
                                                const std::string& path = "") {
  if (value.is_number_float()) {
    std::optional<int> decimals = decimalsAt(path);
    if (decimals && !hasAtMostDecimals(value.get<double>(), *decimals)) {
      return path + " has more decimals than the " + std::to_string(*decimals) +
             " it is rounded to";
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& element : value) {
      if (auto fault = documentFault(element, path + "[]")) return fault;
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string member = path.empty() ? it.key() : path + "." + it.key();
      if (path == "outputHashes") {
        const std::string hash = it->is_string() ? it->get<std::string>() : std::string();
        if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
          return member + " is not a SHA-256 text";
        }
      }
      if (auto fault = documentFault(*it, member)) return fault;
    }
  }
  return std::nullopt;
}

class ResultsService {
 public:
  static constexpr const char* kUploadPath = "/api/v1/benchmarks";
  static constexpr const char* kSeedPath = "/api/v1/benchmarks/seed";

  explicit ResultsService(std::string key, const TlsIdentity* tls = nullptr)
      : key_(std::move(key)) {
    if (tls) startTls(*tls);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "the test service could not listen";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ResultsService(const ResultsService&) = delete;
  ResultsService& operator=(const ResultsService&) = delete;
  ~ResultsService() {
    stop_ = true;
    thread_.join();
    close(listener_);
    if (tls_) SSL_CTX_free(tls_);
  }

  std::string url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Every later request gets this answer until the script is cleared.
  void script(std::optional<ScriptedAnswer> answer) {
    std::lock_guard lock(mutex_);
    script_ = std::move(answer);
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The seed the service hands out.
  static nlohmann::json issuedSeed() {
    return {{"ok", true},
            {"seedId", "seed-1"},
            {"seed", "0123456789abcdef"},
            {"issuedAt", "2024-05-01T10:00:00Z"},
            {"expiresAt", "2024-05-01T11:00:00Z"},
            {"minElapsedSeconds", 240}};
  }

 private:
  // One accepted connection, plain or TLS.
  class Connection {
   public:
    Connection(int fd, SSL_CTX* tls) : fd_(fd) {
      if (!tls) return;
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      if (SSL_accept(ssl_) != 1) failed_ = true;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
      if (ssl_) {
        if (!failed_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
      }
      close(fd_);
    }
    bool failed() const { return failed_; }
    bool waitReadable(int milliseconds) const {
      if (ssl_ && SSL_pending(ssl_) > 0) return true;
      pollfd p{fd_, POLLIN, 0};
      return poll(&p, 1, milliseconds) > 0;
    }
    long read(char* buffer, size_t size) {
      return ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(size)) : ::read(fd_, buffer, size);
    }
    void write(const std::string& bytes) {
      size_t done = 0;
      while (done < bytes.size()) {
        long n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                      : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    }

   private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
  };

  void startTls(const TlsIdentity& identity) {
    tls_ = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(), -1);
    BIO* keyBio = BIO_new_mem_buf(identity.keyPem.data(), -1);
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    if (SSL_CTX_use_certificate(tls_, cert) != 1 || SSL_CTX_use_PrivateKey(tls_, key) != 1) {
      ADD_FAILURE() << "the test service's TLS identity was refused";
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
  }

  void serve() {
    // Clients hang up mid-answer on purpose; that must not end the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Connection connection(fd, tls_);
      // A hang-up leaves before the request is read.
      if (!connection.failed() && !hangsUp()) handle(connection);
    }
  }

  bool hangsUp() const {
    std::lock_guard lock(mutex_);
    return script_ && script_->kind == ScriptedAnswer::Kind::hangUp;
  }

  // Reads one request; false when the client went away first.
  bool readRequest(Connection& connection, SeenRequest& request) {
    std::string data;
    size_t headerEnd = std::string::npos;
    size_t bodyLength = 0;
    char buffer[65536];
    for (;;) {
      if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) break;
      if (!connection.waitReadable(5000)) return false;
      long n = connection.read(buffer, sizeof buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
      if (headerEnd == std::string::npos &&
          (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
        parseHead(data.substr(0, headerEnd), request);
        bodyLength = std::stoul(request.headers.count("content-length") != 0
                                    ? request.headers["content-length"]
                                    : std::string("0"));
      }
    }
    request.body = data.substr(headerEnd + 4, bodyLength);
    return true;
  }

  static void parseHead(const std::string& head, SeenRequest& request) {
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t space = first.find(' ');
    request.method = first.substr(0, space);
    request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
      request.headerOrder.push_back(name);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[name] = value;
      at = end + 2;
    }
  }

  static void answer(Connection& connection, int status, const std::string& body,
                     const std::string& extraHeader = "") {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n" +
                       "Content-Type: application/json\r\nConnection: close\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!extraHeader.empty()) head += extraHeader + "\r\n";
    connection.write(head + "\r\n" + body);
  }

  void handle(Connection& connection) {
    SeenRequest request;
    if (!readRequest(connection, request)) return;
    std::optional<ScriptedAnswer> scripted;
    {
      std::lock_guard lock(mutex_);
      scripted = script_;
    }
    std::pair<int, std::string> reply{0, ""};
    if (scripted) {
      reply = {scripted->status, scripted->body};
    } else {
      reply = respond(request);
    }
    {
      std::lock_guard lock(mutex_);
      request.status = reply.first;
      requests_.push_back(request);
    }
    if (!scripted || scripted->kind == ScriptedAnswer::Kind::answer) {
      answer(connection, reply.first, reply.second, scripted ? scripted->extraHeader : "");
    } else if (scripted->kind == ScriptedAnswer::Kind::stall) {
      // Hold the connection without a word until the client gives up.
      while (!stop_ && !connection.waitReadable(50)) {
      }
    } else if (scripted->kind == ScriptedAnswer::Kind::huge) {
      answer(connection, 201, "{\"id\":\"" + std::string(4 << 20, 'x') + "\"}");
    }
    // Kind::close: the connection closes with no answer at all.
  }

  static std::string hmacHex(const std::string& body, const std::string& key) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), mac, &length);
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      snprintf(hex, sizeof hex, "%02x", mac[i]);
      out += hex;
    }
    return out;
  }

  // True when the text is the compact form with members sorted at every depth.
  static bool canonical(const std::string& body) {
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(body, nullptr, false);
    if (parsed.is_discarded() || parsed.dump() != body) return false;
    std::vector<const nlohmann::ordered_json*> pending{&parsed};
    while (!pending.empty()) {
      const nlohmann::ordered_json* value = pending.back();
      pending.pop_back();
      if (!value->is_structured()) continue;
      std::string previous;
      bool first = true;
      for (auto it = value->begin(); it != value->end(); ++it) {
        if (value->is_object()) {
          if (!first && !(previous < it.key())) return false;
          previous = it.key();
          first = false;
        }
        pending.push_back(&*it);
      }
    }
    return true;
  }

  static std::string errorBody(const std::string& text) {
    return nlohmann::json{{"ok", false}, {"error", text}}.dump();
  }

  std::pair<int, std::string> respond(const SeenRequest& request) {
    auto header = [&](const char* name) {
      auto it = request.headers.find(name);
      return it == request.headers.end() ? std::string() : it->second;
    };
    if (request.method != "POST") return {405, errorBody("POST only")};
    if (header("content-type") != "application/json" ||
        header("user-agent") != "OstvaleCorventide/2.1") {
      return {400, errorBody("unexpected headers")};
    }
    // The signature is checked over the bytes as they came, before parsing.
    if (header("x-zr-signature") != hmacHex(request.body, key_)) {
      return {401, errorBody("bad signature")};
    }
    if (!canonical(request.body)) return {400, errorBody("body is not canonical JSON")};
    nlohmann::json body = nlohmann::json::parse(request.body);
    if (request.path == kSeedPath) {
      if (body.size() != 3 || body.value("appVersion", "") != "2.1" ||
          body.value("testVersion", "") != "6" || body.value("machineId", "").size() != 32) {
        return {400, errorBody("bad seed request")};
      }
      return {200, issuedSeed().dump()};
    }
    if (request.path != kUploadPath) return {404, errorBody("no such endpoint")};
    std::optional<UploadPayload> payload = uploadPayloadFromJson(body);
    if (!payload || payload->schema != 2) return {422, errorBody("not a schema 2 document")};
    if (auto fault = documentFault(body)) return {422, errorBody(*fault)};
    std::lock_guard lock(mutex_);
    if (!nonces_.insert(payload->nonce).second) return {409, errorBody("nonce already used")};
    std::string id = "run-" + std::to_string(nonces_.size());
    return {201, nlohmann::json{{"ok", true},
                                {"id", id},
                                {"receivedAt", "2024-05-01T10:20:00Z"},
                                {"url", "/runs/" + id}}
                     .dump()};
  }

  std::string key_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<ScriptedAnswer> script_;
  std::vector<SeenRequest> requests_;
  std::set<std::string> nonces_;
  std::thread thread_;
};

}  // namespace ostvale::upload::testing
