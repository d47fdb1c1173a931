// GDAL's C interface as asc calls it. GDAL is loaded when a command first
// needs it (an index, a map's footprints, a merged archive), so that no other
// command pays for loading it and its hundred libraries.
#pragma once

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <string>

// clang-format off
#define ASC_GDAL_FUNCTIONS(X)                                                                                         \
  X(GDALAllRegister) X(GDALGetDriverCount) X(GDALGetDriver) X(GDALGetDriverShortName) X(GDALGetMetadataItem)          \
  X(GDALCreate) X(GDALClose) X(GDALDatasetCreateLayer) X(GDALDatasetStartTransaction)                                 \
  X(GDALDatasetCommitTransaction) X(CPLGetConfigOption) X(CPLPushErrorHandler) X(CPLQuietErrorHandler)                \
  X(CPLErrorReset) X(CPLGetLastErrorMsg) X(CPLGetLastErrorType) X(OSRNewSpatialReference)                             \
  X(OSRDestroySpatialReference) X(OSRImportFromEPSG) X(OSRSetGeogCS) X(OSRSetAxisMappingStrategy)                     \
  X(OGR_Fld_Create) X(OGR_Fld_SetWidth) X(OGR_Fld_Destroy) X(OGR_L_CreateField) X(OGR_L_GetLayerDefn)                 \
  X(OGR_L_CreateFeature) X(OGR_F_Create) X(OGR_F_Destroy) X(OGR_F_SetFieldString) X(OGR_F_SetFieldInteger)            \
  X(OGR_F_SetFieldDouble) X(OGR_F_SetFieldNull) X(OGR_F_SetGeometryDirectly) X(OGR_G_CreateGeometry)                  \
  X(OGR_G_AddPoint_2D) X(OGR_G_AddGeometryDirectly) X(GDALOpenEx) X(GDALDatasetGetLayerByName)                        \
  X(OGR_L_GetSpatialRef) X(OGR_Fld_SetSubType)
// clang-format on

struct Gdal {
#define ASC_DECLARE(f) decltype(&::f) f = nullptr;
  ASC_GDAL_FUNCTIONS(ASC_DECLARE)
#undef ASC_DECLARE
  bool loaded = false;
};

// The functions, each found by name in the library once, its drivers
// registered and its messages kept for the callers' reasons (not printed);
// loaded is false when the library or a function is missing.
const Gdal& gdal();

// What failed, with GDAL's last message when it has one.
std::string lastError(const Gdal& g, const std::string& what);
