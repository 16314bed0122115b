// Transfers through a running tunnel for the stall benchmark: each on a
// thread of its own, a SOCKS 5 CONNECT through the tunnel's local port to a
// loopback echo, then 64 KiB out and back again and again until stopped;
// one that ends early is counted and started again, so that eight run all
// along.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace corridex::bench {

class TunnelTransfers {
  public:
    // listening: the tunnel's "127.0.0.1:PORT"; echoPort: the destination.
    TunnelTransfers(int count, const std::string& listening, std::uint16_t echoPort);
    ~TunnelTransfers(); // stops them and waits
    TunnelTransfers(const TunnelTransfers&) = delete;
    TunnelTransfers& operator=(const TunnelTransfers&) = delete;

    // Bytes echoed back so far, over all of them.
    [[nodiscard]] std::uint64_t carried() const { return carried_.load(); }
    // The transfers that could not connect or ended early.
    [[nodiscard]] int failed() const { return failed_.load(); }

  private:
    void run(std::uint16_t proxyPort, std::uint16_t echoPort);

    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> carried_{0};
    std::atomic<int> failed_{0};
    std::vector<std::thread> threads_;
};

} // namespace corridex::bench
