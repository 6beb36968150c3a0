// A small procedural codec for the tests: nodes that invert every byte of a line.
//  - a filter node pulls lines from an upstream node (a reader's instance) and inverts them;
//  - a decoding node reads "TI" width16 height16 depth32, then the rows, from a stream;
//  - an encoding node writes the same form from the lines pushed into it.
// Each can be told to answer a status other than 1 from a given line on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/core/status_codes.h"
#include "tav/core/tessaly.h"

namespace codectest {

// What the tests ask a node to do and what they see of it afterwards.
struct NodePlan {
  std::int32_t fail_line = 0;  // the first line (1-based) answered with fail_status; 0: never
  std::int32_t fail_status = tav::kBadInput;
  std::int32_t status = tav::kOk;        // the status the node is made with
  std::int32_t start_status = tav::kOk;  // what an encoding node's start answers
};

struct NodeLog {
  int made = 0;
  int freed = 0;
  int lines = 0;  // line entries called
  int starts = 0;
  std::vector<std::int32_t> record;  // words 5 to 9 of the codec header record seen by start
  TessalyImageInfo started;          // words 0 to 4
};

// Bytes of one line of a description.
std::int32_t row_bytes(const TessalyImageInfo& info);

TessalyNode* make_filter_node(TessalyNode* upstream, const NodePlan& plan, std::shared_ptr<NodeLog> log);
TessalyNode* make_decode_node(LorvenaStream* stream, const NodePlan& plan, std::shared_ptr<NodeLog> log);
TessalyNode* make_encode_node(LorvenaStream* stream, const NodePlan& plan, std::shared_ptr<NodeLog> log);

// The coded form the decoding node reads: the header, then every row inverted.
std::vector<std::uint8_t> encode(std::int32_t width, std::int32_t height, std::int32_t depth_code,
                                 const std::vector<std::vector<std::uint8_t>>& rows);

}  // namespace codectest
