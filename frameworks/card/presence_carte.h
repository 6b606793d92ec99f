#pragma once
// Whether the card a caller read earlier is still in the reader: the caller passes the card's
// serial number (20 characters and a terminator) and the check reads the serial number of the
// card present and compares; with an empty serial number it hands back the one of the card
// present. Serial numbers are compared as texts brought to their 20 characters (the last 20, or
// completed on the left with '0'), so that two different cards are never taken for one.
//
// For test work, a virtual-card mode lets a test patient card stand for the patient card a
// virtual-card file describes: CarteVirtuelle.ini (in the system's preferences folder, under the
// system root) names a configuration file, which names the virtual-card file; when the mode is on
// and a test card is in the reader, the patient-card check compares with the serial number held
// in that file. The mode never makes a check fail by itself: when it does not apply it answers
// 0xA20F and the normal check takes over, whose success is then reported as the warning 0xA20F.
//
// Virtual-card file: text lines; the first that holds group 101 gives the card: bytes 0-1 the
// group number (big-endian), byte 2 the group length (below 0x80 the length itself, otherwise its
// low 7 bits count the big-endian length bytes that follow), then a field of length 1 holding the
// card's nature letter ('T' for a test card), then a field (one length byte, 0x80 or more counts
// as 0) holding the serial number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "statuts_carte.h"

namespace carte {

// Card states of the checks.
inline constexpr uint8_t PRESENCE_NUMSERIE_RENSEIGNE = 0;
inline constexpr uint8_t PRESENCE_CARTE_IDENTIQUE = 1;
inline constexpr uint8_t PRESENCE_CARTE_DIFFERENTE = 2;
inline constexpr uint8_t PRESENCE_CARTE_ABSENTE = 3;
inline constexpr uint8_t PRESENCE_ETAT_INCONNU = 0xFF;
inline constexpr std::size_t TAILLE_NUMSERIE = 20;  // and its terminator

Statut ControlePresenceCarteCPSMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat);
Statut ControlePresenceCarteOrbileMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat);
Statut ControlePresenceCarteOrbileVirtuelMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat);
Statut ControlePresenceCarteOrbileInterfaceMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat);

// initModeCarteVirtuelle is declared with the module's start (gestion_cartes.h).
Statut getNomFichierCarteVirtuelleMGC();
Statut getInfosCarteVirtuelleMGC();
// The configuration path while the virtual-card mode is on, else null.
const char* chemin_carte_virtuelle();
// The nature and serial number read by the last getInfosCarteVirtuelleMGC.
char nature_carte_virtuelle();
const std::string& numserie_carte_virtuelle();
// The mode off and everything it held forgotten.
void oublier_carte_virtuelle();

// The serial number brought to 20 characters: its last 20, or '0' in front up to 20.
std::string normaliser_numserie(const char* pcNumSerie, std::size_t szMax = 64);
// Two serial numbers are the same card's.
bool memes_numseries(const char* a, const char* b);

// One line of a virtual-card file: 0 with the nature and serial number (a group holding no card
// leaves them unset and answers 0 too), or 0xA20F for a line that is not the card's group.
Statut decoder_ligne_carte_virtuelle(const uint8_t* pucLigne, std::size_t szLongueur, char* pcNature,
                                     std::string& numserie);
// The serial number of a first-generation card from the 16 bytes of its serial-number block:
// 0 and the number, or 0x81 for a block out of form.
Statut numserie_orbile1(const uint8_t* pucBloc, uint32_t* pulNumero);
// The CPS card's serial number from the 32 bytes of its file 0003: 0 and the 20 digits, or 0xA024.
Statut numserie_cps(const uint8_t* pucFichier, std::size_t szLongueur, char* pcNumSerie);

}  // namespace carte
