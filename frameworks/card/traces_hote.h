#pragma once
// The card layer's trace host over the trace facade (frameworks/common/trace). Each deliverable
// that holds the card layer compiles this unit with its own copy of the facade (kobosx, libpelv):
// the card access layer and the card management then write through that deliverable's facade
// and never through another's. Their lines keep the layer's own format, its priorities, its
// call-start and call-end lines, and the trace file that each start names ("tortrace.txt" for
// the card access layer, "mgc.log" for the card management) beside the categories that the
// folder's log4crc.xml routes to their own files.
namespace carte {

// Installs the host; the layer writes nothing until one of its starts succeeds. Again is
// harmless.
void installer_hote_facade();

}  // namespace carte
