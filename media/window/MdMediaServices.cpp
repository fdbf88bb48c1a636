// The service table of the other media subsystems: empty until they fill it.
#include "MdMediaServices.h"

MEDIA_SERVICES g_MediaServices;
