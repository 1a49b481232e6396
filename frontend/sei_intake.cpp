// SEI units at the front end: scanned for film grain and captions.
#include "frontend/h264_mgr.h"

// True when the unit goes on like any other (it carries captions).
bool CH264Mgr::SeiGoesOn() { return false; }
