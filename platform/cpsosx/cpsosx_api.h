#pragma once
// The CPS cryptography library cpsosx as fleet tracking calls it: three functions looked up by
// name, each answering a 16-bit status, 0 on success.
//
//   CPS_OuvertureSession(application "CPS", module "SSP", detail area, &session, &second value)
//   CPS_InformationPoste(session, &size (616 on entry), 616-byte buffer, detail area)
//   CPS_FermetureSession(session, detail area)
//
// The information buffer, as fleet tracking reads it:
//
//   offset  size  content
//   96      2     number of entries, in the machine's byte order
//   98      32*n  entries: a text describing one component, ended by a zero within its 32 bytes
//                 (a reader bounds each entry to its 32 bytes whatever it holds)
//
// The other bytes of the buffer and the detail area are the library's own.
#include <cstddef>
#include <cstdint>

namespace cpsosx {

inline constexpr const char* CHEMIN_CPSOSX = "/Library/Frameworks/cpsosx.framework/cpsosx";
inline constexpr std::size_t TAILLE_INFORMATION = 616;
inline constexpr std::size_t POSITION_NOMBRE = 96;
inline constexpr std::size_t POSITION_ENTREES = 98;
inline constexpr std::size_t TAILLE_ENTREE = 32;
inline constexpr std::size_t ENTREES_LUES_MAX = 15;
inline constexpr std::size_t TAILLE_DETAIL = 256;

using FnOuvertureSession = uint16_t (*)(const char* pcApplication, const char* pcModule,
                                        uint8_t* pucDetail, uint16_t* pusSession,
                                        uint16_t* pusAutre);
using FnInformationPoste = uint16_t (*)(uint16_t usSession, uint16_t* pusTaille,
                                        uint8_t* pucInformation, uint8_t* pucDetail);
using FnFermetureSession = uint16_t (*)(uint16_t usSession, uint8_t* pucDetail);

}  // namespace cpsosx
