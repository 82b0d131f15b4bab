// The network compiled into the program (49 inputs, five hidden layers of 24, one output), as a weight
// blob behind a 16-byte record of our own, which LoadNeuralNetwork's callers step over:
//   bytes 0-7    the text "NNWEIGHT"
//   bytes 8-11   record format, 1 (32-bit little-endian)
//   bytes 12-15  flags (32-bit little-endian); bit 0 set marks weights drawn by NeuralNetwork::Create
//                instead of trained ones (a stand-in, whose enlargements mean nothing); the shipped
//                network is trained and has the flags 0
// The data lives in the program's constant data for its whole run; any thread may read it.
// data/neural/README.md says how the file was made.
#pragma once

#include <cstdint>

constexpr uint32_t kBuiltinNetworkRecordSize = 16;
constexpr uint32_t kBuiltinNetworkUntrainedFlag = 1;

// The record followed by the blob: what the device registry is handed.
const uint8_t* GetBuiltinNetworkData();
// The blob, at its length field: what LoadNeuralNetwork reads.
const uint8_t* GetBuiltinNetworkBlob();
// True when the record carries bit 0 of its flags: the weights are drawn, not trained.
bool IsBuiltinNetworkUntrained();
