#pragma once
// The message format of the remote card-system protocols: the remote API, the reader peer and
// the remote profile access all speak it.
//
//   request  "APIKW://" + groups record + "\r\n.\r\n"
//   answer   "OK/"      + groups record + "\r\n.\r\n"; anything else is a refusal, and the
//            only refusal this system sends is "KO/Code fonction incorrect" + "\r\n.\r\n".
//
// Groups record: groups of id (2 bytes big-endian) + coded content length + fields, a field
// being a coded length + its bytes. Coded lengths are written on 1 byte below 128, else 0x80 + n
// followed by n big-endian bytes (n = 1 below 256, 2 below 65536, 3 below 16777216, else 4).
// A reader takes 0x80 alone as 0, and refuses any first byte above 0x84 (more than four length
// bytes) and any length that runs past its group or the record: an answer from the network is
// either read whole within its bounds or refused, never read past its end.
//
// Group 1 of a request holds the function number; group 2 its arguments in order. Group 1 of an
// answer holds the function number and the 16-bit result; group 2 the outputs. Numbers are
// unsigned decimal ASCII, shortest form; a reader takes at most 11 digits, anything else (absent,
// empty, too long, not digits) reads as absent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kApiKWPrefixeRequete = "APIKW://";
inline constexpr std::string_view kApiKWPrefixeReponse = "OK/";
inline constexpr std::string_view kApiKWFin = "\r\n.\r\n";
inline constexpr std::string_view kApiKWRefusFonction = "KO/Code fonction incorrect";

// The function numbers.
enum FonctionApiKW : int32_t {
  kApiKWLireConfig = 0,
  kApiKWLireCartePS = 1,
  kApiKWLireDroitsOrbile = 2,
  kApiKWFormaterFactures = 3,
  kApiKWSecuriserFacture = 4,
  kApiKWFormaterLot = 5,
  kApiKWFormaterFichier = 6,
  kApiKWTraduireARL = 7,
  kApiKWLireDateLecteur = 9,
  kApiKWMajDateLecteur = 10,
  kApiKWIdentifierTLA = 11,
  kApiKWDechargerBeneficiaires = 12,
  kApiKWChargerDonneesTLA = 13,
  kApiKWChargerAppli = 14,
  kApiKWChargerFacturesPdT = 15,
  kApiKWDechargerFacturesPdT = 16,
  kApiKWDechargerFSETLA = 17,
  kApiKWTraduireFSE = 18,
  kApiKWEffacerTLA = 19,
  kApiKWEtatCarteCPS = 20,
  kApiKWAssertionCPS = 21,
  kApiKWPresenceCarteOrbile = 22,
  kApiKWAssertionOrbile = 23,
  kApiKWLireProfil = 24,
  kApiKWEcrireProfil = 25,
  kApiKWIdentitePS = 26,
  kApiKWLireCertificatCPS = 27,
  kApiKWSignerCPS = 28,
  kApiKWChiffrerFacture = 29,
  kApiKWSignerFactureOrbile = 30,
  kApiKWCalculerHashFactureAssure = 31,
  kApiKWAjouterSignatureAssureFacture = 32,
  kApiKWSignerFactureCPS = 33,
  kApiKWSignerLotCPS = 34,
};

// A field's bytes (a view; null with 0 for an empty field).
struct ChampApiKW {
  const uint8_t* octets = nullptr;
  uint64_t longueur = 0;

  ChampApiKW() = default;
  ChampApiKW(const void* p, uint64_t n) : octets(static_cast<const uint8_t*>(p)), longueur(n) {}
  // A text without its terminator.
  static ChampApiKW texte(std::string_view t) { return {t.data(), t.size()}; }
  std::string_view vue() const {
    return {reinterpret_cast<const char*>(octets), static_cast<std::size_t>(longueur)};
  }
};

// The coded form of a length (1 to 5 bytes).
void ApiKW_AjouterLongueur(std::string& sortie, uint64_t valeur);
// Appends a group and its fields.
void ApiKW_AjouterGroupe(std::string& sortie, uint16_t id, const std::vector<ChampApiKW>& champs);

// A whole request: prefix, group 1 (the function number), group 2 with the arguments when
// `avec_groupe2`, end marker.
std::string ApiKW_Requete(int32_t fonction, const std::vector<ChampApiKW>& arguments,
                          bool avec_groupe2);
// A whole answer: "OK/", group 1 (function, result), group 2 when given, end marker.
std::string ApiKW_Reponse(int32_t fonction, uint16_t resultat,
                          const std::vector<ChampApiKW>* groupe2);
// The refusal of a function without a handler, with its end marker.
std::string ApiKW_Refus();

// Decimal text of an unsigned number (shortest form).
std::string ApiKW_Decimal(uint64_t n);

// A groups record read within its bounds. `lire` answers false for a malformed record (a coded
// length of more than four bytes, a group or field running past its end); the record then holds
// nothing. The record keeps its own copy of the bytes: its fields stay valid as long as it (or a
// copy of it) lives.
class RecordApiKW {
 public:
  bool lire(const uint8_t* octets, uint64_t longueur);
  bool vide() const { return groupes_.empty(); }
  // Field n (from 1) of the first group with that id; none when absent.
  std::optional<ChampApiKW> champ(uint16_t groupe, int32_t n) const;
  // The field as a number: at most 11 digits, nothing else; none otherwise.
  std::optional<uint64_t> nombre(uint16_t groupe, int32_t n) const;
  // The field as a text of at most `max` characters (empty when absent), cut at a zero byte.
  std::string texte(uint16_t groupe, int32_t n, std::size_t max) const;
  // The field's first byte, 0 when absent or empty.
  char caractere(uint16_t groupe, int32_t n) const;

 private:
  struct Groupe {
    uint16_t id;
    std::vector<std::pair<uint64_t, uint64_t>> champs;  // offset, length
  };
  std::shared_ptr<const std::string> octets_;
  std::vector<Groupe> groupes_;
};

// Reads one coded length at p (n bytes left): the value and the bytes it took; none when it is
// malformed or runs past the end.
std::optional<std::pair<uint64_t, uint64_t>> ApiKW_LireLongueur(const uint8_t* p, uint64_t n);

// 1 when the bytes end with the end marker (at least 5 bytes).
bool ApiKW_Termine(const uint8_t* octets, uint64_t longueur);

// The function number of a request record: group 1 field 1 as a number; 0 when absent, not a
// number or the record is malformed.
int32_t Requete_NumeroFonction(const uint8_t* record, uint64_t longueur);
