// A signed update feed for tests: a key pair made at run time, manifests signed with it, the
// installation's update settings pointing at it, and a feed server on 127.0.0.1 that the test
// starts and stops itself. Header-only, so the substitute's tests and the core's share it.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"

namespace vlm::testing {

inline std::string base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

inline std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// An Ed25519 key pair of the test's own.
class FeedKey {
 public:
  FeedKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (key_ == nullptr) throw std::runtime_error("FeedKey: no Ed25519 key");
  }
  ~FeedKey() { EVP_PKEY_free(key_); }
  FeedKey(const FeedKey&) = delete;
  FeedKey& operator=(const FeedKey&) = delete;

  std::string publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
  }

  std::string sign(const std::string& message) const {
    std::string signature(64, '\0');
    size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    signature.resize(length);
    return signature;
  }

 private:
  EVP_PKEY* key_;
};

// The members of a manifest, good by default (a newer version, an expiry far ahead).
struct ManifestFields {
  std::string version = "2.1.0";
  std::string expires = "2099-01-01T00:00:00Z";
  std::string url;
  std::string name = "VelMora-2.1.0.run";
  int64_t length = 0;
  std::string sha256;
  kestrajson::Value options = optionsOf("12", kestrajson::Value(3));

  static kestrajson::Value optionsOf(kestrajson::Value settings, kestrajson::Value correction) {
    kestrajson::Value options;
    options["settings-core-version"] = std::move(settings);
    options["correction-data-version"] = std::move(correction);
    return options;
  }
  // The installer's length and hash from its bytes.
  ManifestFields& describing(const std::string& installer) {
    length = static_cast<int64_t>(installer.size());
    sha256 = sha256Hex(installer);
    return *this;
  }
  std::string payload() const {
    kestrajson::Value manifest;
    manifest["version"] = version;
    manifest["expires"] = expires;
    if (!options.isNull()) manifest["options"] = options;
    manifest["installer"]["url"] = url;
    manifest["installer"]["name"] = name;
    manifest["installer"]["length"] = length;
    manifest["installer"]["sha256"] = sha256;
    return kestrajson::toText(manifest);
  }
};

// {"payload": base64(payload), "signature": base64(signature)}; an empty signature leaves the
// member out.
inline std::string envelope(const std::string& payload, const std::string& signature) {
  kestrajson::Value value;
  value["payload"] = base64(payload);
  if (!signature.empty()) value["signature"] = base64(signature);
  return kestrajson::toText(value);
}

inline std::string signedEnvelope(const FeedKey& key, const std::string& payload) {
  return envelope(payload, key.sign(payload));
}

// Writes the installation's update settings into the plug-ins folder: the feed address, the
// key's public half beside them, and short limits so that failures show quickly.
inline void writeUpdateSettings(const std::string& plugins, const std::string& feed,
                                const std::string& publicPem, int64_t stallTimeoutMs = 300) {
  const std::filesystem::path folder =
      std::filesystem::path(plugins) / "com.orvane.framework.modra";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "feed-public.pem") << publicPem;
  kestrajson::Value settings;
  settings["feed"] = feed;
  settings["publicKey"] = "feed-public.pem";
  settings["connectTimeoutMs"] = 1000;
  settings["requestTimeoutMs"] = 300;
  settings["stallTimeoutMs"] = stallTimeoutMs;
  settings["maxRedirects"] = 3;
  std::ofstream(folder / "update.json") << kestrajson::toText(settings);
}

// Names in a folder (none when it does not exist), hidden ones included.
inline std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  return names;
}

// A feed server on 127.0.0.1 in a thread of the test: bound on construction (so addresses are
// known), routes set, then start(); stopped on destruction. Routes answer a fixed body, redirect,
// or hold the connection: a held route sends its first bytes (if any) and then waits until the
// server stops, standing for a slow or stalled server.
class FeedServer {
 public:
  FeedServer() {
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("FeedServer: cannot bind 127.0.0.1");
  }
  // Returns once the server accepts; stop() before that point would not reach it.
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::yield();
  }
  ~FeedServer() { stop(); }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void serve(const std::string& path, std::string body) {
    server_.Get(path,
                [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
                  response.set_content(body, "application/octet-stream");
                });
  }
  void redirect(const std::string& path, const std::string& to) {
    server_.Get(path, [to](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(to);
    });
  }
  // Announces announcedLength bytes, sends first, then holds the connection.
  void hold(const std::string& path, std::string first, size_t announcedLength) {
    auto provide = [this, first = std::move(first)](size_t offset, size_t,
                                                    httplib::DataSink& sink) {
      if (offset == 0 && !first.empty()) sink.write(first.data(), first.size());
      std::unique_lock lock(mutex_);
      ++held_;
      released_.notify_all();
      released_.wait(lock, [this] { return release_; });
      return false;
    };
    server_.Get(
        path, [provide, announcedLength](const httplib::Request&, httplib::Response& response) {
          response.set_content_provider(announcedLength, "application/octet-stream", provide);
        });
  }
  // A route that never answers its headers.
  void silent(const std::string& path) {
    server_.Get(path, [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return release_; });
      response.status = 503;
    });
  }
  // Waits until a held route has sent its first bytes: the client is then mid-transfer.
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return held_ > 0 || release_; });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int held_ = 0;
};

}  // namespace vlm::testing
