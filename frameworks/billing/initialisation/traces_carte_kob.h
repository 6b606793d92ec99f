#pragma once
// The card layer's trace host in kobosx. The card access layer and the card management write
// through kobosx's own instance of the trace facade, compiled into the framework: their lines
// keep the layer's own format (no module prefix of the common services' trace front), the
// layer's priorities, its call-start and call-end lines, and the trace file that each start
// names ("tortrace.txt" for the card access layer, "mgc.log" for the card management) beside
// the categories that log4crc.xml routes to their own files.
namespace kob {

// Installs the host; the layer writes nothing until one of its starts succeeds.
void installer_traces_carte();

}  // namespace kob
