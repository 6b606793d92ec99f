#include "boucle.h"
