// The plugin's entry point lives in the driver library; this unit pulls it
// into the shared object.
#include "gdal/surveysheet.h"

extern "C" void GDALRegisterMe() { GDALRegister_SurveySheet(); }
