#pragma once
// Small services of the shell for the command servers, the configuration load, the
// practitioner and teleservice code and the card readers.
//
//   LireAdresseMailPS        the practitioner's billing mailbox: `Mail_Addr` of the practitioner's
//                            section of "Internet.par" (application folder); the section is
//                            `ADELI` of "PS" of the main profile, or "0" + `Identifiant` of "PS"
//                            when `ADELI` is absent, each "/" turned into "."
//   EstSituationFournisseur  field 9 of situation n (group 2) has '2' as third character
//   EstSituationRemplacant   field 11 of situation n (group 2) is there and not empty
//   TLV_*                    a walk over tag, length (short form below 0x80, else 0x80 + the
//                            count of big-endian length bytes), value
//   LireRepertoireProfil     a directory setting; a classic Mac path ("volume:folder:...") is
//                            turned into a POSIX one and written back
//   Fichier_CompresserGzip   rewrites a file as a gzip stream under the same name, through a
//                            synced temporary file beside it renamed over it
#include <cstddef>
#include <cstdint>

int32_t LireAdresseMailPS(char* tampon, std::size_t taille);

int32_t EstSituationFournisseur(int32_t n, const uint8_t* zone, uint64_t longueur);
int32_t EstSituationRemplacant(int32_t n, const uint8_t* zone, uint64_t longueur);

// The element's tag (first byte).
uint8_t TLV_Etiquette(const uint8_t* element);
// The value's length: the second byte below 0x80, else the number of the next
// (second byte & 0x7F) bytes.
uint64_t TLV_Longueur(const uint8_t* element);
// The value: past the tag, the first length byte and the long form's length bytes.
const uint8_t* TLV_Valeur(const uint8_t* element);
// The next element: value + length.
const uint8_t* TLV_Suivant(const uint8_t* element);
// 1 while the element lies inside the `longueur` bytes from `debut`. Card data is outside
// input: the element counts as inside only when its tag, its length bytes and its whole value
// are, so that a walk never reads past the data whatever a length says.
int32_t TLV_DansZone(const uint8_t* debut, const uint8_t* element, uint64_t longueur);
// The variants for an element without tag (length first).
uint64_t TLV_LongueurSansEtiquette(const uint8_t* element);
const uint8_t* TLV_ValeurSansEtiquette(const uint8_t* element);

// The length read.
int32_t LireRepertoireProfil(const char* section, const char* cle, char* tampon,
                             std::size_t taille, const char* defaut, const char* fichier);

// 0 done; an empty or unreadable file is left as it is (0). Non-zero when the compressed file
// could not be put in place (the file is then unchanged).
int32_t Fichier_CompresserGzip(int64_t fenetre, const char* chemin);
