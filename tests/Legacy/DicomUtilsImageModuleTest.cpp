// The general image and MR image modules filled from the raw-header records.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dicom/MRImage.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"

namespace
{

using VoDicom::SetValueType;
using VoDicom::MR::AcquisitionType;
using VoDicom::MR::PhaseEncodeDirectionType;
using VoRecon::Legacy::DicomUtils;

// Each edit changes the synthetic raw header before DownloadData reads it, so a case states only
// what differs from ScanHeader.
typedef std::function<void(_POOL_HEADER&)> HeaderEdit;

// The MR image module of ScanHeader with the edit applied, image number 3.
boost::shared_ptr<VoDicom::MR::ImageModule> Module(HeaderEdit const& edit)
{
  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  edit(pfile.Header());
  // The image number given here comes back as inStackPositionNumber, hence the 3u expected for the
  // defaults.
  return DicomUtils::CreateImageModule(3, *VoTest::DownloadData(pfile));
}

TEST(DicomUtilsImageModuleTest, GeneralImageModuleCarriesNumbersDatesAndReferences)
{
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  // The number passed becomes instanceNumber, while the dates, times and counts come from
  // ScanHeader's records.
  auto const module = DicomUtils::CreateImageModuleBase(17, *data);
  EXPECT_EQ(17, module->instanceNumber);
  EXPECT_EQ("20240102", module->acquisitionDate);
  EXPECT_EQ("102030", module->acquisitionTime);
  EXPECT_EQ("20240102", module->contentDate);
  EXPECT_EQ("102145", module->contentTime);
  EXPECT_EQ(30, module->imagesInAcquisition);
  EXPECT_EQ(1, module->acquisitionNumber);
  // Slots 1 and 3 of four: the second is empty and the fourth is never read.
  std::vector<VoDicom::ImageModuleBase::ReferencedImage> const expected = {
      {VoDicom::MR::Image::ClassUID(), VoTest::ReferencedUids[0]},
      {VoDicom::MR::Image::ClassUID(), VoTest::ReferencedUids[2]}};
  EXPECT_EQ(expected, module->referencedImages);

  VoTest::SyntheticPfile onlyFourth = VoTest::ScanHeader();
  // Blanking slots 0 to 2 leaves only the fourth slot filled, and since that slot is never read
  // the list comes back empty.
  for (int slot = 0; slot < 3; ++slot)
  {
    VoTest::PackUid(onlyFourth.Header().rdb_hdr_series.refImgUID[slot], "");
  }
  EXPECT_TRUE(DicomUtils::CreateImageModuleBase(1, *VoTest::DownloadData(onlyFourth))
                  ->referencedImages.empty());
}

TEST(DicomUtilsImageModuleTest, MrImageModuleCarriesTheScanValues)
{
  // An edit that changes nothing gives the module for ScanHeader as it stands.
  auto const module = Module([](_POOL_HEADER&) {});
  EXPECT_EQ("ORIGINAL\\PRIMARY\\OTHER", module->imageType);
  EXPECT_EQ("EP\\SE", module->scanningSequence);
  EXPECT_EQ("NONE", module->sequenceVariant);
  EXPECT_EQ("EPI_DRAV\\FS", module->scanOptions);
  EXPECT_EQ(AcquisitionType::TwoD, module->mrAcquisitionType);
  // Values are text: echo and repetition times carry six decimals, the imaging frequency nine, and
  // the others are integers or short decimals such as 488.281.
  EXPECT_EQ("80.000000", module->echoTime);
  EXPECT_EQ("1", module->echoTrainLength);
  EXPECT_EQ("3000.000000", module->repetitionTime);
  // The scanning sequence EP\SE holds no IR, so no inversion time is written.
  EXPECT_EQ("", module->inversionTime);
  EXPECT_EQ(SetValueType::No, module->angioFlag);
  EXPECT_EQ("1.000000", module->numberOfAverages);
  EXPECT_EQ("127.700000000", module->imagingFrequency);
  EXPECT_EQ("1H", module->imagedNucleus);
  EXPECT_EQ("1", module->echoNumbers);
  EXPECT_EQ("3", module->magneticFieldStrength);
  EXPECT_EQ("6", module->spacingBetweenSlices);
  EXPECT_EQ("100", module->percentSampling);
  EXPECT_EQ("100", module->percentPhaseFieldOfView);
  EXPECT_EQ("488.281", module->pixelBandwidth);
  EXPECT_EQ("", module->triggerTime);
  EXPECT_EQ("", module->nominalInterval);
  EXPECT_EQ("0", module->heartRate);
  EXPECT_EQ("0", module->cardiacNumberOfImages);
  EXPECT_EQ("0", module->triggerWindow);
  EXPECT_EQ("240", module->reconstructionDiameter);
  EXPECT_EQ("HeadCoil", module->receiveCoilName);
  EXPECT_EQ("HeadCoil", module->transmitCoilName);
  EXPECT_EQ((std::vector<unsigned short>{128, 0, 0, 128}), module->acquisitionMatrix);
  EXPECT_EQ(PhaseEncodeDirectionType::Column, module->phaseEncodingDirection);
  EXPECT_EQ("90", module->flipAngle);
  EXPECT_EQ(SetValueType::No, module->variableFlipAngleFlag);
  EXPECT_EQ("1.25", module->sar);
  EXPECT_EQ("", module->temporalPositionIdentifier);
  EXPECT_EQ("", module->numberOfTemporalPositions);
  EXPECT_EQ("", module->temporalResolution);
  EXPECT_EQ("VOLUME", module->volumetricProperties);
  EXPECT_EQ("", module->stackId);
  EXPECT_EQ(3u, module->inStackPositionNumber);
  EXPECT_EQ("", module->contrastBolusAgent);
  EXPECT_EQ("", module->contrastBolusRoute);
  EXPECT_EQ("", module->inversionTimes);
  EXPECT_EQ(SetValueType::No, module->beatRejectionFlag);
  EXPECT_EQ("", module->intervalsAcquired);
  EXPECT_EQ("", module->highRRValue);
  // Building the module leaves it marked dirty.
  EXPECT_TRUE(module->IsDirty());
}

// An inversion time needs an IR sequence, or the special cases traced below. A pair of inversion
// times needs a nonzero ihbspti. A trigger time needs a gating word in the scan options and a
// positive tdel; a zero tdel counts only with iopt bit 15.
TEST(DicomUtilsImageModuleTest, InversionAndTriggerTimesFollowTheirConditions)
{
  struct Case
  {
    char const* what;
    HeaderEdit edit;
    char const* inversionTime;
    char const* inversionTimes;
    char const* triggerTime;
  };
  Case const cases[] = {
      {"inversion recovery",
       [](_POOL_HEADER& h)
       {
         // pseq 26 reads as SE\IR, so ti is used, and 2500000 / 1000 gives 2500.
         h.rdb_hdr_image.pseq = 26;
         h.rdb_hdr_image.ti = 2500000;
       },
       "2500", "", ""},
      {"integer milliseconds",
       [](_POOL_HEADER& h)
       {
         // pseq 1 is IR, and 2500 / 1000 truncates to 2, so the single time is printed in whole
         // milliseconds.
         h.rdb_hdr_image.pseq = 1;
         h.rdb_hdr_image.ti = 2500;
       },
       "2", "", ""},
      {"no IR, no inversion time", [](_POOL_HEADER& h) { h.rdb_hdr_image.ti = 2500; }, "", "", ""},
      {"double inversion",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.pseq = 91;
         h.rdb_hdr_image.ti = 2500;
         // The pair keeps its fractions, with ti 2500 as 2.5 and ihbspti 650 as 0.65, joined by a
         // backslash.
         h.rdb_hdr_image.ihbspti = 650;
       },
       "", "2.5\\0.65", ""},  // no IR word: pseq 91 is GR
      {"stir without ti",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.pseq = 1;
         // With ti zero and a psdname holding stir, ihbspti 1500 is used instead and keeps its
         // fraction, 1.5.
         VoTest::SetText(h.rdb_hdr_image.psdname, "ifir_stir");
         h.rdb_hdr_image.ihbspti = 1500;
       },
       "1.5", "", ""},
      {"cube_dir with a second time",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.pseq = 6;
         // cube_dir with pseq 6 fills both fields: ti 1000 as 1, and the pair 1\0.2 from ti and
         // ihbspti.
         VoTest::SetText(h.rdb_hdr_image.psdname, "cube_dir");
         h.rdb_hdr_image.ti = 1000;
         h.rdb_hdr_image.ihbspti = 200;
       },
       "1", "1\\0.2", ""},
      {"no second time",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.pseq = 103;
         // Without ihbspti there is no pair, and pseq 103 gives no single inversion time either.
         h.rdb_hdr_image.ti = 1000;
       },
       "", "", ""},
      {"cardiac gating",
       [](_POOL_HEADER& h)
       {
         // iopt bit 0 is the CG option, which lets tdel through unchanged.
         h.rdb_hdr_image.iopt = 1;
         h.rdb_hdr_image.tdel = 12345;
       },
       "", "", "12345"},
      {"tdel 0 without bit 15", [](_POOL_HEADER& h) { h.rdb_hdr_image.iopt = 4; }, "", "", ""},
      {"tdel 0 with bit 15", [](_POOL_HEADER& h) { h.rdb_hdr_image.iopt = 4 | (1 << 15); }, "", "",
       "0"},
      {"negative tdel",
       [](_POOL_HEADER& h)
       {
         // PPG gating is present, but a negative delay is dropped.
         h.rdb_hdr_image.iopt = 1 << 6;
         h.rdb_hdr_image.tdel = -1;
       },
       "", "", ""},
      {"VRG_DRAV contains RG",
       [](_POOL_HEADER& h)
       {
         // VRG_DRAV, whose text holds RG, lets the trigger time through just as RG does.
         h.rdb_hdr_image.iopt2 = 1 << 29;
         h.rdb_hdr_image.tdel = 7;
       },
       "", "", "7"},
      {"large tdel in six digits",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.iopt = 1;
         // A tdel this large is printed with six significant digits, as a default-precision stream
         // prints it.
         h.rdb_hdr_image.tdel = 1234567;
       },
       "", "", "1.23457e+06"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto const module = Module(c.edit);
    EXPECT_EQ(c.inversionTime, module->inversionTime);
    EXPECT_EQ(c.inversionTimes, module->inversionTimes);
    EXPECT_EQ(c.triggerTime, module->triggerTime);
  }

  // Sequence 95 has no inversion time outside series type 10.
  _MRIMAGEDATATYPE image{};
  // pseq 95 gives no inversion time unless the series type is 10, and then ti 2500 gives 2, as in
  // the whole-millisecond case.
  image.pseq = 95;
  image.ti = 2500;
  _SERIESDATATYPE series{};
  EXPECT_EQ("", DicomUtils::InversionTime(image, series));
  series.se_typ = 10;
  EXPECT_EQ("2", DicomUtils::InversionTime(image, series));
}

// Halving by an option bit or by the sequence lowers both averages and sampling: (matrix × nex +
// hnover) / matrix × 100 when nex is below one, otherwise 100. The Dixon division lowers only the
// averages, so pseq 99 shows 0.75 with sampling still at 100.
TEST(DicomUtilsImageModuleTest, AveragesAndSamplingFollowTheReducedNex)
{
  struct Case
  {
    char const* what;
    HeaderEdit edit;
    char const* averages;
    char const* sampling;
  };
  // Builds a T2W Dixon edit (iopt3 bit 3, collapse 36, nex 6) for a given sequence, interleave
  // count and echo train length.
  auto const dixon = [](short pseq, short interleaves, short echoes)
  {
    return [=](_POOL_HEADER& h)
    {
      h.rdb_hdr_image.iopt3 = 1 << 3;
      h.rdb_hdr_image.vas_collapse = 36;
      h.rdb_hdr_image.pseq = pseq;
      h.rdb_hdr_image.interleaves = interleaves;
      h.rdb_hdr_image.echo_trn_len = echoes;
      // For pseq 0, 6 / 3 gives 2. pseq 99 divides by interleaves × echoes, 6 / (2 × 4) = 0.75,
      // and keeps 6 when interleaves is 0. pseq 83 is not divided at all.
      h.rdb_hdr_image.nex = 6.0f;
      // The blanks around T2W don't stop the description from matching.
      VoTest::SetText(h.rdb_hdr_series.se_desc, " T2W ");
    };
  };
  Case const cases[] = {
      {"half nex",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.nex = 0.5f;
         h.rdb_hdr_rec.rdb_hdr_hnover = 16;
       },
       "0.500000", "62.5"},  // (128 x 0.5 + 16) / 128 x 100
      {"nex 2 halved by bit 2",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.nex = 2.0f;
         // Bit 2 halves nex 2 to 1, yet the next case shows that nex 1 stays 1 with the same bit.
         h.rdb_hdr_image.iopt = 4;
       },
       "1.000000", "100"},
      {"nex 1 not halved by bit 2",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.nex = 1.0f;
         h.rdb_hdr_image.iopt = 4;
       },
       "1.000000", "100"},
      {"three quarters", [](_POOL_HEADER& h) { h.rdb_hdr_image.nex = 0.75f; }, "0.750000", "75"},
      {"bit 7 halves",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.nex = 1.5f;
         // Bit 7 halves 1.5 to 0.75, and sampling falls to 75 along with it.
         h.rdb_hdr_image.iopt = 1 << 7;
       },
       "0.750000", "75"},
      {"pseq 26 halves",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.nex = 1.0f;
         // pseq 26 halves even nex 1, to 0.5, unlike bit 2.
         h.rdb_hdr_image.pseq = 26;
       },
       "0.500000", "50"},
      {"not a number",
       [](_POOL_HEADER& h) { h.rdb_hdr_image.nex = std::numeric_limits<float>::quiet_NaN(); },
       "nan", "100"},
      {"T2W Dixon divides by 3", dixon(0, 0, 0), "2.000000", "100"},
      {"T2W Dixon of pseq 99", dixon(99, 2, 4), "0.750000", "100"},
      {"pseq 99 without interleaves", dixon(99, 0, 4), "6.000000", "100"},
      {"Dixon of pseq 83 is left", dixon(83, 0, 0), "6.000000", "100"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto const module = Module(c.edit);
    // A NaN nex prints as nan while sampling stays at 100.
    EXPECT_EQ(c.averages, module->numberOfAverages);
    EXPECT_EQ(c.sampling, module->percentSampling);
  }
}

// Each case checks only the fields its edit moves; all other fields keep the defaults checked
// earlier.
TEST(DicomUtilsImageModuleTest, ValueBuildersFollowTheirCodes)
{
  struct Case
  {
    char const* what;
    HeaderEdit edit;
    std::function<void(VoDicom::MR::ImageModule const&)> check;
  };
  using M = VoDicom::MR::ImageModule;
  Case const cases[] = {
      {"3-D", [](_POOL_HEADER& h) { h.rdb_hdr_image.imode = 9; },
       [](M const& m)
       {
         // imode 9 reads as 3-D, and imode 3 matches no mode and gives None.
         EXPECT_EQ(AcquisitionType::ThreeD, m.mrAcquisitionType);
       }},
      {"unknown mode", [](_POOL_HEADER& h) { h.rdb_hdr_image.imode = 3; },
       [](M const& m)
       {
         EXPECT_EQ(AcquisitionType::None, m.mrAcquisitionType);
       }},
      {"angio", [](_POOL_HEADER& h) { h.rdb_hdr_image.vas_mode = 3; },
       [](M const& m)
       {
         // vas_mode 3 sets the angio flag.
         EXPECT_EQ(SetValueType::Yes, m.angioFlag);
       }},
      {"variable flip", [](_POOL_HEADER& h) { h.rdb_hdr_image.iopt = 1 << 21; },
       [](M const& m)
       {
         EXPECT_EQ(SetValueType::Yes, m.variableFlipAngleFlag);
       }},
      {"rows along frequency 2", [](_POOL_HEADER& h) { h.rdb_hdr_image.freq_dir = 2; },
       [](M const& m)
       {
         // freq_dir 2 swaps the matrix to {0, 128, 128, 0} and the phase direction to Row;
         // freq_dir 5 matches no direction and gives all zeros.
         EXPECT_EQ(PhaseEncodeDirectionType::Row, m.phaseEncodingDirection);
         EXPECT_EQ((std::vector<unsigned short>{0, 128, 128, 0}), m.acquisitionMatrix);
       }},
      {"frequency 5", [](_POOL_HEADER& h) { h.rdb_hdr_image.freq_dir = 5; },
       [](M const& m)
       {
         EXPECT_EQ((std::vector<unsigned short>{0, 0, 0, 0}), m.acquisitionMatrix);
       }},
      {"truncated and 16 bits",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.dim_X = 70000.9f;
         h.rdb_hdr_image.dim_Y = -1.5f;
       },
       [](M const& m)
       {
         // Dimensions are truncated and stored in 16 bits: 70000.9 becomes 70000, which wraps to
         // 70000 − 65536 = 4464, and −1.5 becomes −1, stored as 65535.
         EXPECT_EQ((std::vector<unsigned short>{4464, 0, 0, 65535}), m.acquisitionMatrix);
       }},
      {"collapsed vascular series reads rows",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_series.se_typ = 1;
         h.rdb_hdr_image.vas_collapse = 6;
       },
       [](M const& m)
       {
         // se_typ 1 with collapse 6 reads the phase direction as Row without any change to
         // freq_dir.
         EXPECT_EQ(PhaseEncodeDirectionType::Row, m.phaseEncodingDirection);
       }},
      {"square pixels",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.iopt = 1 << 16;
         h.rdb_hdr_image.imatrix_Y = 192;
         h.rdb_hdr_image.dfov_rect = 50;
       },
       [](M const& m)
       {
         // With the square-pixel bit set, the 50 in dfov_rect is not what gives 75; the 192 phase
         // rows set the value.
         EXPECT_EQ("75", m.percentPhaseFieldOfView);
       }},
      {"rectangular field", [](_POOL_HEADER& h) { h.rdb_hdr_image.dfov_rect = 180; },
       [](M const& m)
       {
         // A rectangular field of 180 against the 240 reconstruction diameter gives 75 percent.
         EXPECT_EQ("75", m.percentPhaseFieldOfView);
       }},
      {"no matrix", [](_POOL_HEADER& h) { h.rdb_hdr_image.imatrix_X = 0; },
       [](M const& m)
       {
         // A zero frequency matrix divides by zero in floating point, so the bandwidth prints as
         // inf.
         EXPECT_EQ("inf", m.pixelBandwidth);
       }},
      {"gated heart rate",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.iopt = 1;
         h.rdb_hdr_image.hrtrate = 70;
       },
       [](M const& m)
       {
         // 60000 / 70 = 857.1, which is printed as 857.
         EXPECT_EQ("857", m.nominalInterval);
         EXPECT_EQ("70", m.heartRate);
       }},
      {"no heart rate", [](_POOL_HEADER& h) { h.rdb_hdr_image.iopt = 1 << 6; },
       [](M const& m)
       {
         // PPG without a heart rate leaves the nominal interval empty.
         EXPECT_EQ("", m.nominalInterval);
       }},
      {"surface coil",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.ctyp = 3;
         h.rdb_hdr_image.surfctyp = 1;
       },
       [](M const& m)
       {
         // Surface coil type 1 keeps HeadCoil as the transmit coil; type 2 empties the transmit
         // coil but keeps the receive name.
         EXPECT_EQ("HeadCoil", m.transmitCoilName);
       }},
      {"receive only",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.ctyp = 3;
         h.rdb_hdr_image.surfctyp = 2;
       },
       [](M const& m)
       {
         EXPECT_EQ("", m.transmitCoilName);
         EXPECT_EQ("HeadCoil", m.receiveCoilName);
       }},
      {"no SAR definition", [](_POOL_HEADER& h) { h.rdb_hdr_image.sarDefinition = 2; },
       [](M const& m)
       {
         // sarDefinition 2 empties the SAR text.
         EXPECT_EQ("", m.sar);
       }},
      {"temporal",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.current_phase = 4;
         h.rdb_hdr_image.fphase = 12;
         h.rdb_hdr_image.intr_del = 1500;
       },
       [](M const& m)
       {
         // The temporal values are printed as they stand.
         EXPECT_EQ("4", m.temporalPositionIdentifier);
         EXPECT_EQ("12", m.numberOfTemporalPositions);
         EXPECT_EQ("1500", m.temporalResolution);
       }},
      {"stack",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.number_of_slice_groups = 2;
         h.rdb_hdr_image.slice_group_number = 2;
       },
       [](M const& m)
       {
         // A stack ID needs both a group count and a group number.
         EXPECT_EQ("2", m.stackId);
       }},
      {"one group number only", [](_POOL_HEADER& h) { h.rdb_hdr_image.slice_group_number = 2; },
       [](M const& m)
       {
         EXPECT_EQ("", m.stackId);
       }},
      {"both contrasts",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.contmode = 3;
         VoTest::SetText(h.rdb_hdr_image.contrastOral, "Barium\\X");
         VoTest::SetText(h.rdb_hdr_image.contrastIV, " Gd ");
       },
       [](M const& m)
       {
         // Backslashes in the agents become spaces, outer blanks are trimmed, and the two agents
         // join with " & "; only the two-route form keeps a trailing space.
         EXPECT_EQ("Barium X & Gd", m.contrastBolusAgent);
         EXPECT_EQ("Oral & IV ", m.contrastBolusRoute);
       }},
      {"intravenous",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.contmode = 2;
         VoTest::SetText(h.rdb_hdr_image.contrastIV, "Gd");
       },
       [](M const& m)
       {
         EXPECT_EQ("Gd", m.contrastBolusAgent);
         EXPECT_EQ("IV", m.contrastBolusRoute);
       }},
      {"volume properties", [](_POOL_HEADER& h) { h.rdb_hdr_image.volume_prop = 4; },
       [](M const& m)
       {
         // volume_prop 4 gives MIXED, and −1 matches nothing, leaving the field empty.
         EXPECT_EQ("MIXED", m.volumetricProperties);
       }},
      {"unknown volume properties", [](_POOL_HEADER& h) { h.rdb_hdr_image.volume_prop = -1; },
       [](M const& m)
       {
         EXPECT_EQ("", m.volumetricProperties);
       }},
      {"cine",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_image.hrtrate = 60;
         h.rdb_hdr_image.iopt = 1;
         h.rdb_hdr_image.cphase = 20;
         _RDB_HEADER_REC& r = h.rdb_hdr_rec;
         r.rdb_hdr_cine_ctrl = 16 | 1;
         r.rdb_hdr_cine_ncycles = 11;
         r.rdb_hdr_cine_nrejects = 2;
         r.rdb_hdr_cine_bpm = 65;
         r.rdb_hdr_cine_avg_rr = 923;
         r.rdb_hdr_cine_high_rr = 1100;
         r.rdb_hdr_cine_low_rr = 800;
         r.rdb_hdr_cine_recon_phases = 25;
       },
       [](M const& m)
       {
         // cine_ctrl bit 4 sets beat rejection and lets the cine values win: heart rate 65 over
         // hrtrate 60, the nominal interval from avg_rr (923 rather than 60000 / 60), and the
         // cardiac image count from recon phases (25 rather than cphase 20).
         EXPECT_EQ(SetValueType::Yes, m.beatRejectionFlag);
         EXPECT_EQ("11", m.intervalsAcquired);
         EXPECT_EQ("2", m.intervalsRejected);
         EXPECT_EQ("65", m.heartRate);
         EXPECT_EQ("923", m.nominalInterval);
         EXPECT_EQ("1100", m.highRRValue);
         EXPECT_EQ("800", m.lowRRValue);
         EXPECT_EQ("25", m.cardiacNumberOfImages);
       }},
      {"cine control without bit 4",
       [](_POOL_HEADER& h)
       {
         h.rdb_hdr_rec.rdb_hdr_cine_ctrl = 15;
         h.rdb_hdr_rec.rdb_hdr_cine_bpm = 65;
       },
       [](M const& m)
       {
         // Without bit 4 the cine bpm is ignored, and with no gating the heart rate stays at 0.
         EXPECT_EQ(SetValueType::No, m.beatRejectionFlag);
         EXPECT_EQ("0", m.heartRate);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    c.check(*Module(c.edit));
  }
}

TEST(DicomUtilsImageModuleTest, PixelHeaderCopiesReplaceTheScansRecords)
{
  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  auto const data = VoTest::DownloadData(pfile);
  _TPS_PIXHDR header{};
  header.user_prescan = data->PrescanHeader();
  header.user_raw_header = data->RawHeader();
  header.user_prescan.mps_freq = 638600000;
  header.user_raw_header.rdb_hdr_parax = 2;
  header.user_raw_header.rdb_hdr_cine_ctrl = 16;
  header.user_raw_header.rdb_hdr_cine_bpm = 61;
  _MRIMAGEDATATYPE image = data->ImageHeaderData();
  image.te = 30000;

  // This overload reads the pixel-header copies and the image record passed in, instead of the
  // download data's own records.
  auto const module = DicomUtils::CreateImageModule(8, *data, header, image);
  // mps_freq 638600000 prints as 63.860000000, that is, divided by 10^7 and shown to nine
  // decimals.
  EXPECT_EQ("63.860000000", module->imagingFrequency);
  // parax 2 in the raw-header copy puts ACC_DRAV ahead of the scan's own options.
  EXPECT_EQ("ACC_DRAV\\EPI_DRAV\\FS", module->scanOptions);
  EXPECT_EQ("61", module->heartRate);
  // te 30000 becomes 30, divided by 1000 and shown with six decimals.
  EXPECT_EQ("30.000000", module->echoTime);
  EXPECT_EQ(8u, module->inStackPositionNumber);
  // The download data's own records are untouched.
  EXPECT_EQ("127.700000000", DicomUtils::CreateImageModule(8, *data)->imagingFrequency);
}

}  // namespace
