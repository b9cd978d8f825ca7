// Image position and orientation of one final image from its corner points: the direction
// cosines and the top-left pixel centre in DICOM patient coordinates, the slice location and
// the plane letter, by the patient's entry and position in the scanner.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Common/ImageCorners.h"
#include "Common/SliceOrientation.h"
#include "Dicom/ImagePlaneModule.h"
#include "Dicom/MRImageModule.h"
#include "Dicom/SeriesModule.h"
#include "Legacy/PoolHeader/ImageRecord.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

// Stateless functions. The corners and the header's scan centre are in the header's patient
// frame (RAS); the texts are in DICOM patient coordinates (LPS). All arithmetic is single
// precision. An unknown patient entry or position leaves every output as the caller gave it.
namespace DicomGeometry
{

// A point in the header's patient frame, in millimetres.
struct RAS
{
  float x;
  float y;
  float z;
};

// The image plane module of the image: pixel spacing, orientation and position texts, slice
// thickness, slice location and plane letter.
boost::shared_ptr<VoDicom::ImagePlaneModule> PlaneModule(VoRecon::ImageCorners const& corners,
                                                         RvDownloadData const& data);

// Six direction cosines, row then column, joined by backslashes; sets the plane letter to 'S',
// 'A' or 'R' from the normal.
std::string Orientation(unsigned char& plane, VoRecon::ImageCorners const& corners,
                        RvDownloadData const& data);

// The top-left pixel centre; sets the location and turns the letter into its side ('R' or
// 'L', 'A' or 'P', 'S' or 'I') from the centre of the field of view.
std::string Position(unsigned char& plane, float& location, VoRecon::ImageCorners const& corners,
                     RvDownloadData const& data);

// The top-left pixel centre: half a pixel along the row and the column from the upper-left
// corner.
void ComputeTopLeftHandCornerLPS(float& x, float& y, float& z, RAS const& ul,
                                 _MRIMAGEDATATYPE const& image, VoDicom::PatientEntry const& entry,
                                 VoDicom::PatientOrientation const& position, float r0, float r1,
                                 float r2, float c0, float c1, float c2);

// The centre of the field of view: half the field of view along both edges.
void ComputeSliceCenterRAS(RAS& centre, RAS const& ul, float fov,
                           VoDicom::PatientEntry const& entry,
                           VoDicom::PatientOrientation const& position, float r0, float r1,
                           float r2, float c0, float c1, float c2);

// The unit frequency (row edge) and phase (column edge) vectors with the signs of the patient
// position.
void ComputePhaseFreq(float* phase, float* freq, VoDicom::PatientEntry const& entry,
                      VoDicom::PatientOrientation const& position, float dxr, float dyr, float dzr,
                      float rowLength, float dxc, float dyc, float dzc, float columnLength);

// Orders the two vectors by the raw rotate and transpose codes; done becomes 1 for a raw
// rotate code of 0 to 3 and stays as it is otherwise.
void ScalePhaseFreq(float* first, float* second, short& done, float const* phase, float const* freq,
                    VoRecon::SliceOrientation const& orientation);

void ScaledVector(float* dst, float const* src, float scale);

// Row and column vectors from the ordered pair by the patient position, the phase-encoding
// direction and, for decubitus positions, the rotation and transpose codes.
void ReComputeNormals(float& r0, float& r1, float& r2, float& c0, float& c1, float& c2,
                      float const* first, float const* second, VoDicom::PatientEntry const& entry,
                      VoDicom::PatientOrientation const& position,
                      VoDicom::MR::PhaseEncodeDirectionType const& direction,
                      VoRecon::SliceOrientation const& orientation);

}  // namespace DicomGeometry
}  // namespace Legacy
}  // namespace VoRecon
