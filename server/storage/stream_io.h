// Stream access as the database's stores use it. Every failed stream
// operation is logged as "[StreamError()] Error on stream operations,
// hResult = %x" and reported to the caller; failed storage operations are
// not logged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/storage/compound_file.h"

// Logs hr when it is a failure; returns it.
platform::HRESULT StreamResult(platform::HRESULT hr);

// Opens a sub-storage (read-write, share-exclusive, transacted), creating it
// when it cannot be opened. *created tells which happened.
bool OpenOrCreateStorage(platform::Storage& parent, const std::string& name, std::unique_ptr<platform::Storage>* storage,
                         bool* created);
// Opens a stream (read-write, share-exclusive), creating it when it cannot
// be opened (the failed open is logged). *created tells which happened.
bool OpenOrCreateStream(platform::Storage& parent, const std::string& name, std::unique_ptr<platform::Stream>* stream,
                        bool* created);

// Reads up to out.size() bytes at offset; returns how many were read: fewer
// at the end of the stream, 0 after a (logged) failure.
uint32_t ReadAt(platform::Stream& stream, uint64_t offset, std::span<uint8_t> out);
// Writes all of data at offset. False after a (logged) failure.
bool WriteAt(platform::Stream& stream, uint64_t offset, std::span<const uint8_t> data);
// The stream's size, or 0 after a (logged) failure.
uint64_t StreamSize(platform::Stream& stream);

// Reads / writes the 32-bit count that begins the counted streams.
int32_t ReadCount(platform::Stream& stream);
bool WriteCount(platform::Stream& stream, int32_t count);
