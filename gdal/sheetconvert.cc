// The CRS of each file kind.
#include <cmath>
#include <cstdlib>

#include "gdal/surveysheet.h"
#include "ogr_spatialref.h"

namespace {

// Clarke 1866: semi-major axis and inverse flattening.
constexpr double kClarkeSemiMajor = 6378206.4;
constexpr double kClarkeInverseFlattening = 294.978698213898;
constexpr double kGridScale = 0.9996;

// Without DATUM=NAD27 the ellipsoid names no datum: the geographic CRS is the
// registry's own "Unknown datum based upon the Clarke 1866 ellipsoid", whose
// name says so where GIS tools show it. A name of our own would not do: a
// GeoPackage writer matching it by its parameters alone takes it for NAD27.
constexpr int kUnknownDatumCode = 4008;
constexpr const char* kUnknownDatumGridName = "Unknown datum based upon the Clarke 1866 ellipsoid / survey sheet grid";

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

double gridCentralMeridian(double centralMeridianRadians) {
  // The programs turn degrees into radians with their own constant, so the
  // grid's meridian in degrees is the stored value times that constant.
  return -(centralMeridianRadians * DegreesPerRadian);
}

OGRSpatialReference* geographicCrs(bool nad27) {
  auto* srs = new OGRSpatialReference();
  srs->importFromEPSG(nad27 ? 4267 : kUnknownDatumCode);
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

OGRSpatialReference* gridCrs(double centralMeridianEast, bool nad27) {
  auto* srs = new OGRSpatialReference();
  srs->SetProjCS(nad27 ? "NAD27 / survey sheet grid" : kUnknownDatumGridName);
  OGRSpatialReference base;
  base.importFromEPSG(nad27 ? 4267 : kUnknownDatumCode);
  srs->CopyGeogCSFrom(&base);
  srs->SetTM(0.0, centralMeridianEast, kGridScale, 0.0, 0.0);
  srs->SetLinearUnits(SRS_UL_METER, 1.0);
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

CrsUse classifyCrs(const OGRSpatialReference* srs) {
  CrsUse use;
  if (srs == nullptr || srs->IsEmpty()) return use;  // taken as longitude and latitude on Clarke 1866
  OGRErr err = OGRERR_NONE;
  bool clarke = near(srs->GetSemiMajor(&err), kClarkeSemiMajor, 0.01) &&
                near(srs->GetInvFlattening(&err), kClarkeInverseFlattening, 1e-6);
  if (srs->IsGeographic() && near(srs->GetAngularUnits(), CPLAtof(SRS_UA_DEGREE_CONV), 1e-12) && clarke) return use;
  if (srs->IsProjected() && clarke) {
    const char* method = srs->GetAttrValue("PROJECTION");
    if (method != nullptr && EQUAL(method, SRS_PT_TRANSVERSE_MERCATOR) &&
        near(srs->GetProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0.0), 0.0, 1e-12) &&
        near(srs->GetProjParm(SRS_PP_SCALE_FACTOR, 1.0), kGridScale, 1e-12) &&
        near(srs->GetProjParm(SRS_PP_FALSE_EASTING, 0.0), 0.0, 1e-9) &&
        near(srs->GetProjParm(SRS_PP_FALSE_NORTHING, 0.0), 0.0, 1e-9) && near(srs->GetLinearUnits(), 1.0, 1e-12)) {
      use.role = CrsRole::Grid;
      use.centralMeridianEast = srs->GetProjParm(SRS_PP_CENTRAL_MERIDIAN, 0.0);
      return use;
    }
  }
  use.role = CrsRole::Foreign;
  return use;
}

namespace {

bool onClarke(const OGRSpatialReference* srs) {
  OGRErr err = OGRERR_NONE;
  return near(srs->GetSemiMajor(&err), kClarkeSemiMajor, 0.01) &&
         near(srs->GetInvFlattening(&err), kClarkeInverseFlattening, 1e-6);
}

}  // namespace

CrsBridge bridgeCrs(const OGRSpatialReference* from, const OGRSpatialReference* to, bool datumKnown, bool asGiven) {
  CrsBridge bridge;
  if (from == nullptr || from->IsEmpty() || from->IsSame(to)) return bridge;
  // On the file's own ellipsoid the numbers need no datum shift: the file's
  // datum is that ellipsoid's, known or not.
  bool sameBase = from->IsSameGeogCS(to) || (onClarke(from) && onClarke(to));
  const char* name = from->GetName() != nullptr ? from->GetName() : "an unnamed CRS";
  if (!sameBase && !datumKnown) {
    if (asGiven && from->IsGeographic() && to->IsGeographic()) return bridge;
    bridge.why = CPLSPrintf(
        "its coordinates are in %s, and the file's datum is not known, so no transformation to the file's CRS is "
        "defined; if the sheet is on NAD27, open or create it with DATUM=NAD27 (or set SURVEYSHEET_DATUM=NAD27)%s",
        name,
        from->IsGeographic() && to->IsGeographic()
            ? ", or give COORDINATES_AS_GIVEN=YES to take the longitudes and latitudes as they are"
            : "");
    return bridge;
  }
  if (sameBase && from->IsGeographic() && to->IsGeographic()) return bridge;  // the same numbers
  bridge.transform.reset(OGRCreateCoordinateTransformation(from, to));
  if (!bridge.transform) bridge.why = CPLSPrintf("no transformation from %s to the file's CRS is known", name);
  return bridge;
}
