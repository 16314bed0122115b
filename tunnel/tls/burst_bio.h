// The relay socket as OpenSSL's BIO: each read of the socket takes what the
// kernel holds (up to burstLimit) into a buffer of the connection's own, and
// OpenSSL is handed its records from there. OpenSSL's own read-ahead would
// take the same bursts, but moves what is left of its buffer to the front
// for every record it takes out (ssl3_read_n), which cost more than a copy
// of each record once.
#pragma once

#include <cstddef>

struct bio_st;

namespace corridex {

inline constexpr std::size_t burstLimit = std::size_t{256} * 1024;

// A BIO reading and writing the connected, non-blocking socket fd (left
// open when the BIO is freed); nullptr when OpenSSL cannot make one.
bio_st* newBurstBio(int fd);

// The bytes read from the socket that OpenSSL has not taken yet.
std::size_t burstBuffered(bio_st* bio);

} // namespace corridex
