#include "tests/state/send_road_fixture.h"
