// The identity fields of the three records: the exam numbers and the patient's name and
// identifier.

#include "Legacy/PoolHeader/PoolHeaderAnonymizer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace VoRecon
{
namespace Legacy
{

namespace
{

void SetText(char (&field)[65], std::string const& text)
{
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field)));
}

}  // namespace

PoolHeaderAnonymizer::PoolHeaderAnonymizer(unsigned short examNumber,
                                           AnonymizationPolicy const& policy)
    : myPolicy(policy)
{
  myPolicy.ExistingExamNumber(examNumber);
}

PoolHeaderAnonymizer::~PoolHeaderAnonymizer() {}

void PoolHeaderAnonymizer::Run(_POOL_HEADER& header) const
{
  Run(header.rdb_hdr_exam);
  Run(header.rdb_hdr_series);
  Run(header.rdb_hdr_image);
}

void PoolHeaderAnonymizer::Run(_EXAMDATATYPE& exam) const
{
  if (myPolicy.Apply(AnonymizationPolicy::None))
  {
    if (myPolicy.ExamNumberGiven())
    {
      exam.ex_no = myPolicy.ExamNumber();
    }
    if (myPolicy.PatientIdGiven())
    {
      SetText(exam.patidff, myPolicy.PatientId());
    }
    if (myPolicy.PatientNameGiven())
    {
      SetText(exam.patnameff, myPolicy.PatientName());
    }
  }
  if (myPolicy.Apply(AnonymizationPolicy::Partial))
  {
    SetText(exam.patidff, myPolicy.PatientId());
    SetText(exam.patnameff, myPolicy.PatientName());
  }
  if (myPolicy.Apply(AnonymizationPolicy::Full))
  {
    exam.ex_no = myPolicy.ExamNumber();
  }
}

void PoolHeaderAnonymizer::Run(_SERIESDATATYPE& series) const
{
  if ((myPolicy.Apply(AnonymizationPolicy::None) && myPolicy.ExamNumberGiven()) ||
      myPolicy.Apply(AnonymizationPolicy::Full))
  {
    series.se_exno = myPolicy.ExamNumber();
  }
}

void PoolHeaderAnonymizer::Run(_MRIMAGEDATATYPE& image) const
{
  if ((myPolicy.Apply(AnonymizationPolicy::None) && myPolicy.ExamNumberGiven()) ||
      myPolicy.Apply(AnonymizationPolicy::Full))
  {
    image.im_exno = myPolicy.ExamNumber();
  }
}

}  // namespace Legacy
}  // namespace VoRecon
