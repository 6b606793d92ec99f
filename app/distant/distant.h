#pragma once
// The remote card-system protocols put in place: the bridge's wrappers send their calls over
// the remote API (Connect_APIKW) or to the reader peer (Accept_APIKW) through the operations of
// this folder. Called once at start-up (and by tests).
void Distant_Installer();
