// The profile report module's built-in check.
#pragma once

namespace profile_report::tests {

// Summarises three fixed activities and compares the code string stretch by stretch: kind 0 paired
// and multicast, kinds 0 and 1 together, kind 1 alone, an idle gap and kind 2 alone.
void stream_summary_keeps_gaps_bidirectionality_and_textures();

}  // namespace profile_report::tests
