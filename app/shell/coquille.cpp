#include "coquille.h"
