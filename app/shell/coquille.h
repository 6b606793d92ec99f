// The shell port: the services the application asks of its windowing shell.
#pragma once
