// The constructors of the header revisions.

#include "Legacy/PoolHeader/HeaderRevisions.h"

namespace VoRecon
{
namespace Legacy
{

// Each constructor only hands its revision number to PoolHeaderT. The number is the one the class
// comment names, not the figure in the class name: 15.001f for Rev_15_0_Header and 21.001f for
// Rev_21_0_Header.
Rev_14_3_Header::Rev_14_3_Header() : PoolHeaderT<Details::Rev_14_3::POOL_HEADER>(14.3f) {}

Rev_15_0_Header::Rev_15_0_Header() : PoolHeaderT<Details::Rev_15_0::POOL_HEADER>(15.001f) {}

Rev_16_0_Header::Rev_16_0_Header() : PoolHeaderT<Details::Rev_16_0::POOL_HEADER>(16.0f) {}

// The 20.006 record is named _POOL_HEADER and the 20.007 one POOL_HEADER, so the template argument
// must name the record in this revision's own namespace.
Rev_20_006_Header::Rev_20_006_Header() : PoolHeaderT<Details::Rev_20_006::_POOL_HEADER>(20.006f) {}

Rev_20_007_Header::Rev_20_007_Header() : PoolHeaderT<Details::Rev_20_007::POOL_HEADER>(20.007f) {}

Rev_21_0_Header::Rev_21_0_Header() : PoolHeaderT<Details::Rev_21_0::_POOL_HEADER>(21.001f) {}

Rev_24_0_Header::Rev_24_0_Header() : PoolHeaderT<Details::Rev_24_0::_POOL_HEADER>(24.0f) {}

// Besides the revision, the constructor zeroes both carried words, so they read 0 until something
// assigns them.
Rev_25_001_Header::Rev_25_001_Header()
    : PoolHeaderT<Details::Rev_25_001::_POOL_HEADER>(25.001f), carriedBlurEnable(0), carriedBlur(0)
{
}

// The same zeroing of the two carried words as for 25.001.
Rev_25_002_Header::Rev_25_002_Header()
    : PoolHeaderT<Details::Rev_25_002::_POOL_HEADER>(25.002f), carriedBlurEnable(0), carriedBlur(0)
{
}

Rev_25_003_Header::Rev_25_003_Header() : PoolHeaderT<Details::Rev_25_003::POOL_HEADER>(25.003f) {}

Rev_25_004_Header::Rev_25_004_Header() : PoolHeaderT<Details::Rev_25_004::POOL_HEADER>(25.004f) {}

Rev_26_0_Header::Rev_26_0_Header() : PoolHeaderT<Details::Rev_26_0::_POOL_HEADER>(26.0f) {}

Rev_26_001_Header::Rev_26_001_Header() : PoolHeaderT<Details::Rev_26_001::_POOL_HEADER>(26.001f) {}

Rev_26_002_Header::Rev_26_002_Header() : PoolHeaderT<Details::Rev_26_002::_POOL_HEADER>(26.002f) {}

Rev_27_000_Header::Rev_27_000_Header() : PoolHeaderT<Details::Rev_27_000::_POOL_HEADER>(27.0f) {}

}  // namespace Legacy
}  // namespace VoRecon
