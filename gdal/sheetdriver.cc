// The driver: identification, opening, creation and registration.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "gdal/surveysheet.h"

namespace {

constexpr const char* kDatumConfig = "SURVEYSHEET_DATUM";

constexpr const char* kOpenOptions =
    "<OpenOptionList>"
    "  <Option name='Z_AS_GEOMETRY' type='boolean' default='NO' "
    "description='Points of an observed point file as 3D geometries with Z'/>"
    "  <Option name='LONLAT' type='boolean' default='NO' "
    "description='Points of an observed point version-2 file in longitude and latitude (as the text kinds); "
    "opens read-only'/>"
    "  <Option name='DATUM' type='string-select' default='NONE' "
    "description='Datum the Clarke 1866 coordinates are bound to (default: the configuration option "
    "SURVEYSHEET_DATUM, else NONE)'>"
    "    <Value>NONE</Value>"
    "    <Value>NAD27</Value>"
    "  </Option>"
    "  <Option name='COORDINATES_AS_GIVEN' type='boolean' default='NO' "
    "description='Edits in another datum, where the datum of the file is not known, taken as they are'/>"
    "  <Option name='ENCODING' type='string' default='ISO-8859-1' "
    "description='Encoding of labels, units and titles in the file (clients see UTF-8)'/>"
    "</OpenOptionList>";

constexpr const char* kLayerCreationOptions =
    "<LayerCreationOptionList>"
    "  <Option name='SCALE' type='int' description='Map scale of the sheet (observed point files)'/>"
    "  <Option name='UNITS' type='string' description='Units of Z, at most 4 characters'/>"
    "  <Option name='SOUTH' type='string' description='Southern-most latitude, degrees,minutes,seconds'/>"
    "  <Option name='NORTH' type='string' description='Northern-most latitude, degrees,minutes,seconds'/>"
    "  <Option name='WEST' type='string' "
    "description='Western-most longitude, degrees,minutes,seconds, positive to the west'/>"
    "  <Option name='EAST' type='string' "
    "description='Eastern-most longitude, degrees,minutes,seconds, positive to the west'/>"
    "  <Option name='DATUM' type='string-select' default='NONE' "
    "description='Datum of the file, for coordinates in another CRS (default: the configuration option "
    "SURVEYSHEET_DATUM, else NONE)'>"
    "    <Value>NONE</Value>"
    "    <Value>NAD27</Value>"
    "  </Option>"
    "  <Option name='COORDINATES_AS_GIVEN' type='boolean' default='NO' "
    "description='Longitudes and latitudes in another datum, where the datum of the file is not known, "
    "taken as they are'/>"
    "  <Option name='ENCODING' type='string' default='ISO-8859-1' "
    "description='Encoding of labels, units and titles in the file (clients give UTF-8)'/>"
    "  <Option name='CORNERS' type='string-select' "
    "description='EXTENT: the sheet from the points extent, outward to whole minutes'>"
    "    <Value>EXTENT</Value>"
    "  </Option>"
    "</LayerCreationOptionList>";

bool kindOf(const char* path, FileKind& kind) { return kindOfFileName(CPLGetFilename(path), kind); }

bool askedForByName(const GDALOpenInfo* info) {
  const char* const* allowed = info->papszAllowedDrivers;
  return allowed != nullptr && CSLCount(allowed) == 1 && EQUAL(allowed[0], kDriverName);
}

// The first bytes of the file. An open for update of a file this process
// may not write finds no header (GDAL opens it for writing), so the file is
// looked at for reading: it then opens for reading only.
int headerBytes(GDALOpenInfo* info, GByte header[2]) {
  if (info->fpL != nullptr) {
    int n = std::min(info->nHeaderBytes, 2);
    std::memcpy(header, info->pabyHeader, static_cast<std::size_t>(n));
    return n;
  }
  if (info->eAccess != GA_Update || !info->bStatOK || info->bIsDirectory) return -1;
  VSILFILE* fp = VSIFOpenL(info->pszFilename, "rb");
  if (fp == nullptr) return -1;
  auto n = static_cast<int>(VSIFReadL(header, 1, 2, fp));
  VSIFCloseL(fp);
  return n;
}

int identify(GDALOpenInfo* info) {
  FileKind kind;
  if (!kindOf(info->pszFilename, kind)) return FALSE;
  GByte h[2] = {};
  int n = headerBytes(info, h);
  if (n < 0) return FALSE;
  if (kind == FileKind::PointText || kind == FileKind::BoundaryText) return TRUE;
  // A record file: the header byte, then the length byte of the first block.
  if (n >= 2 && h[0] == kRecordHeader && h[1] <= kBlockContinues) return TRUE;
  // Anything else is not taken for a record file, unless this driver was
  // named: then opening says what is wrong with it.
  return askedForByName(info);
}

GDALDataset* open(GDALOpenInfo* info) {
  if ((info->nOpenFlags & GDAL_OF_VECTOR) == 0 || !identify(info)) return nullptr;
  FileKind kind;
  kindOf(info->pszFilename, kind);
  // The configuration option (or environment variable) SURVEYSHEET_DATUM
  // is the default of the open option, so that a user sets it once.
  const char* fallback = CPLGetConfigOption(kDatumConfig, "NONE");
  const char* datum = CSLFetchNameValueDef(info->papszOpenOptions, "DATUM", fallback);
  if (!EQUAL(datum, "NONE") && !EQUAL(datum, "NAD27")) {
    bool given = CSLFetchNameValue(info->papszOpenOptions, "DATUM") != nullptr;
    CPLError(CE_Failure, CPLE_IllegalArg, "%s=%s: the values are NONE and NAD27", given ? "DATUM" : kDatumConfig,
             datum);
    return nullptr;
  }
  auto place = std::make_unique<SheetPlace>(info->pszFilename);
  Bytes bytes;
  FileIdentity identity;
  if (!place->read(bytes, identity, kMaxSheetFileBytes)) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s cannot be read whole (at most %zu bytes)", info->pszFilename,
             kMaxSheetFileBytes);
    return nullptr;
  }
  auto file = loadForOpen(kind, ByteView(bytes.data(), bytes.size()), info->pszFilename);
  if (!file) return nullptr;
  ReadOptions options;
  options.zAsGeometry = CPLFetchBool(info->papszOpenOptions, "Z_AS_GEOMETRY", false);
  options.nad27 = EQUAL(datum, "NAD27");
  options.coordinatesAsGiven = CPLFetchBool(info->papszOpenOptions, "COORDINATES_AS_GIVEN", false);
  options.encoding = CSLFetchNameValueDef(info->papszOpenOptions, "ENCODING", kDefaultEncoding);
  options.lonLat = CPLFetchBool(info->papszOpenOptions, "LONLAT", false);
  bool update = false;
  // The edits take grid coordinates; the view in angles is for reading.
  if (info->eAccess == GA_Update && !options.lonLat) {
    // An edited file is written whole beside itself and renamed over the
    // old one: that needs a regular file (not a link) in a directory this
    // process may write, or GDAL's memory files. Anything else opens for
    // reading only, and its layers say they take no edits.
    std::string why;
    update = place->writable(why);
    if (!update) CPLError(CE_Warning, CPLE_AppDefined, "%s opens for reading only: %s", info->pszFilename, why.c_str());
  }
  auto* ds = new SurveySheetDataset(std::move(place), std::move(bytes), identity, std::move(file), options, update);
  ds->SetDescription(info->pszFilename);
  return ds;
}

// The kinds' extensions, the point files first: ".PTA .PTB .LNA .LNB" with
// blanks, ".PTA, .PTB, .LNA or .LNB" in a sentence.
std::string extensionList(std::string_view last = " ", std::string_view between = " ") {
  return extensionsText(kPointKinds, between, between) + std::string(between) +
         extensionsText(kBoundaryKinds, last, between);
}

GDALDataset* create(const char* name, int, int, int bands, GDALDataType, char**) {
  FileKind kind;
  if (bands != 0 || !kindOf(name, kind)) {
    CPLError(CE_Failure, CPLE_NotSupported, "%s: the %s driver writes vector files named %s", name, kDriverName,
             extensionList(" or ", ", ").c_str());
    return nullptr;
  }
  return new SurveySheetWriteDataset(kind, name);
}

// GDAL deletes an existing dataset of the name before it creates one; here
// a written file replaces the old one only when it is whole, so nothing is
// deleted (an older file stays if the write is refused, a symbolic link
// stays a link). The failure is for a caller who asked; that quiet delete
// shows no message.
// As GDAL lists them: "pta ptb lna lnb".
std::string gdalExtensions() {
  std::string list;
  for (char c : extensionList())
    if (c != '.') list += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return list;
}

CPLErr deleteNothing(const char* name) {
  CPLDebug(kDriverName, "%s: not deleted; a written file replaces the old one", name);
  return CE_Failure;
}

}  // namespace

extern "C" void GDALRegister_SurveySheet() {
  if (!GDAL_CHECK_VERSION(kDriverName)) return;
  if (GDALGetDriverByName(kDriverName) != nullptr) return;
  auto* driver = new GDALDriver();
  driver->SetDescription(kDriverName);
  driver->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
  driver->SetMetadataItem(GDAL_DMD_LONGNAME,
                          ("Survey sheet observed point and boundary files (" + extensionList() + ")").c_str());
  driver->SetMetadataItem(GDAL_DMD_EXTENSIONS, gdalExtensions().c_str());
  driver->SetMetadataItem(GDAL_DCAP_CREATE, "YES");
  driver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
  driver->SetMetadataItem(GDAL_DCAP_Z_GEOMETRIES, "YES");
  driver->SetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS, "YES");
  driver->SetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES, "Integer Real String");
  driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST, kOpenOptions);
  driver->SetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST, kLayerCreationOptions);
  driver->pfnIdentify = identify;
  driver->pfnOpen = open;
  driver->pfnCreate = create;
  driver->pfnDelete = deleteNothing;
  GetGDALDriverManager()->RegisterDriver(driver);
}
