// The worker thread and its main loop.
#pragma once
