/*
 * Turns answer records of the remote card-system protocol into results and outputs, decides
 * whether a card-holder code may go to a peer, and runs the card-service exchanges with the reader
 * peer. A card-service call first clears its outputs, then sends its fields and parses the answer
 * through echanger_carte, and finally reads the values with ApiKW_LireCarteDistante. The status
 * returned is either a failure of the exchange or the result found in the answer. The attribute
 * table has its writer and its reader here, and both must keep to the same entry layout.
 */
#include "echange_apikw.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "chargement_frameworks.h"
#include "conversions_carte.h"
#include "fenetres_texte.h"
#include "lecteur_pair.h"

// The whole body goes to the trace, which is why echanger_carte does its own parsing and uses
// tracer_reponse: an assertion must not be dumped.
bool ApiKW_LireReponse(std::string_view reponse, RecordApiKW& record) {
  if (!reponse.starts_with(kApiKWPrefixeReponse)) return false;
  const std::string_view corps = reponse.substr(kApiKWPrefixeReponse.size());
  const auto* octets = reinterpret_cast<const uint8_t*>(corps.data());
  if (!record.lire(octets, corps.size())) return false;
  Fen_AjouterChaine(Fen_Trace(), "Retour API KW :");
  KOB_Trace_zone(Fen_Trace(), octets, corps.size());
  return true;
}

// A field that is not a number also gives 0, and a larger number keeps its low 16 bits: 65537
// gives 1.
uint16_t ApiKW_Resultat(const RecordApiKW& record) {
  return static_cast<uint16_t>(record.nombre(1, 2).value_or(0));
}

bool ApiKW_SortieZone(const RecordApiKW& record, uint8_t** sortie, uint64_t* taille) {
  const uint64_t n = record.nombre(2, 1).value_or(0);
  const auto donnees = record.champ(2, 2);
  uint8_t* zone = nullptr;
  if (donnees && n != 0) {
    // The subtraction is made only when n is the larger, so it cannot wrap. With a 100-byte field,
    // a size of 100 bytes plus 64 MiB is accepted and one byte more is refused, before anything is
    // allocated.
    if (n > donnees->longueur && n - donnees->longueur > kApiKWTailleMaxSortie) return false;
    void* bloc = nullptr;
    if (Appel_KOB_AllouerZoneMem(&bloc, n) != 0 || bloc == nullptr) return false;
    zone = static_cast<uint8_t*>(bloc);
    const uint64_t copie = std::min(n, donnees->longueur);
    if (copie != 0) std::memcpy(zone, donnees->octets, copie);
    // The bytes the field did not supply are zeroed, so the caller never reads uninitialised
    // memory: size 10 with a 6-byte field gives 6 bytes copied and 4 zeros.
    if (copie < n) std::memset(zone + copie, 0, n - copie);
  }
  // The zone now belongs to the caller; without an output pointer nobody could release it, so it
  // is freed here. When field 2 is absent the pointer is null even if the size is not 0, so
  // callers must test the pointer itself.
  if (sortie != nullptr) *sortie = zone;
  else if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  if (taille != nullptr) *taille = n;
  return true;
}

void ApiKW_SortieDate(const RecordApiKW& record, char* date) {
  if (date == nullptr) return;
  // The limit of 12 characters leaves room for the terminator in the caller's 13 bytes.
  const std::string t = record.texte(2, 1, 12);
  std::memcpy(date, t.data(), t.size());
  date[t.size()] = '\0';
}

// Only the first character is examined, and pair_local counts only for the codes left over: "1234"
// passes to a local peer and is held back from any other.
bool ApiKW_CodeTransmissible(const char* code_porteur, bool pair_local) {
  if (code_porteur == nullptr || code_porteur[0] == '\0' || code_porteur[0] == 'D') return true;
  return pair_local;
}

bool ApiKW_HoteLocal(const char* hote) {
  addrinfo indices{};
  indices.ai_family = AF_INET;
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (hote == nullptr || getaddrinfo(hote, nullptr, &indices, &liste) != 0 || liste == nullptr)
    return false;
  // The AF_INET hint is what makes this cast valid. After ntohl the first octet is the top byte,
  // so the whole 127 block counts as loopback: 0x7F000001 >> 24 is 127.
  const auto* a = reinterpret_cast<const sockaddr_in*>(liste->ai_addr);
  const bool local = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  freeaddrinfo(liste);
  return local;
}

bool ApiKW_SocketLocale(int socket) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  // A socket that is not connected makes getpeername fail and counts as not local. So does an
  // address family other than local sockets and IPv4, IPv6 included.
  if (socket < 0 || getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return false;
  if (a.ss_family == AF_UNIX) return true;
  if (a.ss_family != AF_INET) return false;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
  return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
}

std::string ApiKW_CodeCourt(const char* code_porteur) {
  if (code_porteur == nullptr) return {};
  // strnlen reads at most 4 bytes, so a 4-character code needs no terminator; "123456" gives
  // "1234".
  return std::string(code_porteur, strnlen(code_porteur, 4));
}

// ---------------------------------------------------------------------------------------------
// The card services of the teleservices (functions 20 to 23).

namespace {

// With its terminator, a serial number of this length fills the caller's 32-byte buffer exactly.
constexpr std::size_t kSerieMax = 31;

// "name=value" as the name and value fields of one table entry.
void ajouter_attribut(std::string& table, std::string_view attribut) {
  // Without "=", egal is npos and the name is the whole text, with an empty value. Only the first
  // "=" splits: "a=b=c" gives the name "a" and the value "b=c".
  const std::size_t egal = attribut.find('=');
  const std::string_view nom = attribut.substr(0, egal);
  const std::string_view valeur =
      egal == std::string_view::npos ? std::string_view() : attribut.substr(egal + 1);
  // Starts as 2048 zero bytes. The replacements below keep the length, so the value sits at offset
  // 1024 whatever the size of the name.
  std::string entree(kApiKWTailleAttribut, '\0');
  // Each text cut to its room, its terminator left in place.
  const std::string_view n = nom.substr(0, kApiKWTailleNomAttribut - 1);
  const std::string_view v = valeur.substr(0, kApiKWTailleNomAttribut - 1);
  entree.replace(0, n.size(), n);
  entree.replace(kApiKWTailleNomAttribut, v.size(), v);
  table += entree;
}

// A NUL-ended text within `room` bytes.
std::string texte_borne(const uint8_t* p, std::size_t room) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, room));
}

// The answer as the trace window shows it: group 1 and the serial number and length of group 2,
// never the assertion.
void tracer_reponse(const RecordApiKW& r) {
  // A reduced zone is rebuilt from chosen fields rather than cut from the received one, so group 2
  // field 3 cannot slip into the trace. Absent fields go in empty to keep the numbering.
  std::string zone;
  std::vector<ChampApiKW> g1;
  for (int32_t n = 1; n <= 2; ++n) g1.push_back(r.champ(1, n).value_or(ChampApiKW()));
  ApiKW_AjouterGroupe(zone, 1, g1);
  std::vector<ChampApiKW> g2;
  for (int32_t n = 1; n <= 2; ++n) g2.push_back(r.champ(2, n).value_or(ChampApiKW()));
  ApiKW_AjouterGroupe(zone, 2, g2);
  Fen_AjouterChaine(Fen_Trace(), "Retour API KW :");
  KOB_Trace_zone(Fen_Trace(), reinterpret_cast<const uint8_t*>(zone.data()), zone.size());
}

// One exchange of the card services; 0 with the answer's record read.
uint16_t echanger_carte(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
                        RecordApiKW& record) {
  // The record is meaningful only after a return of 0; callers leave at once on any other status.
  try {
    const bool assertion = fonction == kApiKWAssertionCPS || fonction == kApiKWAssertionOrbile;
    const int attente = assertion ? kApiKWAttenteAssertion : kApiKWAttenteEtatCarte;
    std::string reponse;
    switch (Lecteur_Echanger(fonction, arguments, groupe2, attente, &reponse)) {
      case 0:
        break;
      case kLecteurPasDeReponse:
        return kApiKWCarteSansReponse;
      default:
        return 1;
    }
    if (!reponse.starts_with(kApiKWPrefixeReponse)) return 1;
    const std::string_view corps = std::string_view(reponse).substr(kApiKWPrefixeReponse.size());
    if (!record.lire(reinterpret_cast<const uint8_t*>(corps.data()), corps.size())) return 1;
    tracer_reponse(record);
    return 0;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stay first; otherwise a
    // memory shortage would come back as 1.
    return kApiKWCarteMemoire;
  } catch (const std::exception&) {
    return 1;
  }
}

void copier_serie(const std::string& serie, char* sortie) {
  if (sortie == nullptr) return;
  const std::size_t n = std::min(serie.size(), kSerieMax);
  std::memcpy(sortie, serie.data(), n);
  sortie[n] = '\0';
}

uint16_t etat_carte(int32_t fonction, char* serie, uint8_t* etat) {
  // Clearing comes before the exchange so that a failed one leaves "" and 0, not the caller's old
  // values.
  if (serie != nullptr) serie[0] = '\0';
  if (etat != nullptr) *etat = 0;
  RecordApiKW r;
  if (const uint16_t e = echanger_carte(fonction, {}, false, r); e != 0) return e;
  const CarteDistante c = ApiKW_LireCarteDistante(r, false);
  // The outputs are filled whatever status the answer carries: the exchange worked, even if the
  // card side reports a problem.
  copier_serie(c.serie, serie);
  if (etat != nullptr) *etat = c.etat;
  return c.statut;
}

uint16_t assertion_carte(int32_t fonction, const std::vector<ChampApiKW>& arguments,
                         std::optional<std::string>* assertion, char* serie) {
  if (serie != nullptr) serie[0] = '\0';
  if (assertion != nullptr) assertion->reset();
  RecordApiKW r;
  if (const uint16_t e = echanger_carte(fonction, arguments, true, r); e != 0) return e;
  // Not const, so that the assertion text can be moved out below instead of copied.
  CarteDistante c = ApiKW_LireCarteDistante(r, true);
  copier_serie(c.serie, serie);
  if (assertion != nullptr) *assertion = std::move(c.assertion);
  return c.statut;
}

}  // namespace

CarteDistante ApiKW_LireCarteDistante(const RecordApiKW& record, bool avec_assertion) {
  CarteDistante c;
  c.statut = ApiKW_Resultat(record);
  c.serie = record.texte(2, 1, kSerieMax);
  if (!avec_assertion) {
    const uint64_t etat = record.nombre(2, 2).value_or(0);
    // A number too large for a byte becomes 0 rather than being truncated: 255 is kept, while a
    // bare cast would turn 257 into state 1.
    c.etat = etat <= 0xFF ? static_cast<uint8_t>(etat) : 0;
    return c;
  }
  // The text is taken as long as the field really is: the length field is the peer's word.
  if (const auto texte = record.champ(2, 3); texte && texte->longueur != 0)
    c.assertion.emplace(texte->vue());
  return c;
}

std::string ApiKW_TableAttributs(const std::vector<std::string>& attributs) {
  std::string table;
  // The table is exactly 2048 bytes per attribute, so three give 6144; the count sent beside it
  // must come from the same list.
  table.reserve(attributs.size() * kApiKWTailleAttribut);
  for (const std::string& a : attributs) ajouter_attribut(table, a);
  return table;
}

bool ApiKW_LireAttributs(const RecordApiKW& record, int32_t champ_nombre, int32_t champ_table,
                         std::vector<std::string>& attributs) {
  // Emptied first and filled only by the final move, so a refused request leaves no attributes
  // rather than part of them.
  attributs.clear();
  const auto nombre = record.champ(2, champ_nombre);
  // No count is a valid request without attributes; a count that is present but unreadable is
  // refused just after.
  if (!nombre || nombre->longueur == 0) return true;
  const auto n = record.nombre(2, champ_nombre);
  if (!n) return false;
  const auto table = record.champ(2, champ_table);
  // The division rounds down, so a last entry cut short does not count: 6143 bytes hold 2 entries
  // and a count of 3 is refused. An absent table has length 0 and admits only a count of 0, so the
  // loop never dereferences it.
  const uint64_t longueur = table ? table->longueur : 0;
  // Divided, not multiplied: a count near the top of its range cannot wrap around.
  if (*n > longueur / kApiKWTailleAttribut) return false;
  std::vector<std::string> lus;
  for (uint64_t i = 0; i < *n; ++i) {
    // Name and value are each bounded by their own 1024 bytes, so a name without a NUL does not
    // run on into the value.
    const uint8_t* entree = table->octets + i * kApiKWTailleAttribut;
    lus.push_back(texte_borne(entree, kApiKWTailleNomAttribut) + "=" +
                  texte_borne(entree + kApiKWTailleNomAttribut, kApiKWTailleNomAttribut));
  }
  attributs = std::move(lus);
  return true;
}

std::string ApiKW_ReponseEtatCarte(int32_t fonction, uint16_t statut, const char* serie,
                                   uint8_t etat) {
  // The limit is the one ApiKW_LireCarteDistante applies on reading, so the requester gets the
  // serial number as it was sent. Null is sent as an empty field.
  const std::string s = serie != nullptr ? std::string(serie, strnlen(serie, kSerieMax)) : "";
  const std::string e = ApiKW_Decimal(etat);
  const std::vector<ChampApiKW> g2{ChampApiKW::texte(s), ChampApiKW::texte(e)};
  return ApiKW_Reponse(fonction, statut, &g2);
}

std::string ApiKW_ReponseAssertion(int32_t fonction, uint16_t statut, const char* serie,
                                   const std::string& assertion) {
  const std::string s = serie != nullptr ? std::string(serie, strnlen(serie, kSerieMax)) : "";
  // Length and text are filled together or left empty together: status 0 with "<A/>" sends "4" and
  // the text, status 0xA00E sends neither, though the serial number still goes.
  const bool avec = statut == 0 && !assertion.empty();
  const std::string n = avec ? ApiKW_Decimal(assertion.size()) : std::string();
  const std::vector<ChampApiKW> g2{ChampApiKW::texte(s), ChampApiKW::texte(n),
                                   avec ? ChampApiKW::texte(assertion) : ChampApiKW()};
  return ApiKW_Reponse(fonction, statut, &g2);
}

uint16_t ApiKW_EtatCarteCPS(char* serie, uint8_t* etat) {
  return etat_carte(kApiKWEtatCarteCPS, serie, etat);
}

uint16_t ApiKW_PresenceCarteOrbile(char* serie, uint8_t* etat) {
  return etat_carte(kApiKWPresenceCarteOrbile, serie, etat);
}

uint16_t Lecteur_GenererAssertionCPS(const char* texte, const std::vector<std::string>& attributs,
                                     std::optional<std::string>* assertion, char* serie) {
  // The count and the table are allocated before echanger_carte and its handlers are reached, so a
  // memory shortage here needs its own handler to become a status.
  try {
    // A null text is sent as an empty field, not dropped, which keeps the count in field 2 and the
    // table in field 3.
    const std::string t = texte != nullptr ? texte : "";
    const std::string n = ApiKW_Decimal(attributs.size());
    const std::string table = ApiKW_TableAttributs(attributs);
    return assertion_carte(kApiKWAssertionCPS,
                           {ChampApiKW::texte(t), ChampApiKW::texte(n), ChampApiKW::texte(table)},
                           assertion, serie);
  } catch (const std::bad_alloc&) {
    return kApiKWCarteMemoire;
  }
}

uint16_t Lecteur_GenererAssertionOrbile(const std::vector<std::string>& attributs,
                                        std::optional<std::string>* assertion, char* serie) {
  try {
    // No text comes first here, so the count is field 1 and the table field 2. The side that reads
    // the request must pass ApiKW_LireAttributs 1 and 2, where the CPS assertion needs 2 and 3.
    const std::string n = ApiKW_Decimal(attributs.size());
    const std::string table = ApiKW_TableAttributs(attributs);
    return assertion_carte(kApiKWAssertionOrbile, {ChampApiKW::texte(n), ChampApiKW::texte(table)},
                           assertion, serie);
  } catch (const std::bad_alloc&) {
    return kApiKWCarteMemoire;
  }
}
