// Presence checks of the CPS and patient cards, and the virtual-card mode.
#include "presence_carte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "atr_carte.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "gestion_cartes.h"
#include "informations_carte.h"
#include "lecteur_config.h"
#include "lecteurs_mgc.h"
#include "poignees_mgc.h"
#include "racine_systeme.h"
#include "scot.h"
#include "tlv.h"
#include "trace_torval.h"
#include "utilitaires_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// A call with a single argument picks the plain overload, which sends the text through "%s": a
// percent sign in it is then printed and not read as a format. avertir is paired in the same way.
void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void avertir(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, format, args...); }
void avertir(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", texte); }
void erreur(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte); }

inline constexpr const char* DOSSIER_CARTE_VIRTUELLE = "/Library/Preferences/calvenor/commun";
// The longest value accepted, without its terminator; the buffers below add one or two bytes to
// it.
inline constexpr uint16_t TAILLE_VALEUR = 1024;
inline constexpr uint16_t GROUPE_CARTE_VIRTUELLE = 101;

// Filled in three stages: initModeCarteVirtuelle sets configuration and active,
// getNomFichierCarteVirtuelleMGC sets fichier, getInfosCarteVirtuelleMGC sets nature and numserie.
// A blank nature or an empty numserie means that nothing was read.
struct CarteVirtuelle {
  std::string configuration;  // empty: the mode is off
  bool active = false;
  std::string fichier;
  char nature = ' ';
  std::string numserie;
};
CarteVirtuelle& virtuelle() {
  static CarteVirtuelle v;
  return v;
}

// Expands the variables in place in a buffer of 1025 zeroed bytes. A text over 1024 characters is
// cut first, which keeps the terminator.
std::string developper(const std::string& texte) {
  std::vector<char> t(TAILLE_VALEUR + 1, '\0');
  std::memcpy(t.data(), texte.c_str(), std::min<std::size_t>(texte.size(), TAILLE_VALEUR));
  UC_retrieveEnvironnementVariable(t.data(), static_cast<uint16_t>(t.size()));
  return t.data();
}

// Step 8 of both checks: compare with the caller's serial number, or give it the card's.
void comparer(const std::string& carte, char* numserie, uint8_t* etat) {
  // The first character alone chooses between comparing and filling in, so the caller must set it
  // even when it only wants the number.
  if (numserie[0] != '\0') {
    debug("%s", (std::string("numéro de série lu = "_w1252.c_str()) + carte).c_str());
    debug("%s", (std::string("numéro de série passé en paramètre = "_w1252.c_str()) +
                 std::string(numserie, ::strnlen(numserie, TAILLE_NUMSERIE)))
                    .c_str());
    *etat = memes_numseries(carte.c_str(), numserie) ? PRESENCE_CARTE_IDENTIQUE : PRESENCE_CARTE_DIFFERENTE;
    debug(*etat == PRESENCE_CARTE_IDENTIQUE ? "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)"
                                            : "pucEtatCarte = CARTE_PRESENTE_DIFFERENTE (0x02)");
  } else {
    debug("On renseigne le numero de serie");
    const std::string n = normaliser_numserie(carte.c_str());
    // The normalised number has exactly TAILLE_NUMSERIE characters, and the extra byte copies its
    // terminator. The caller's buffer needs that room even when it comes in as an empty string.
    std::memcpy(numserie, n.c_str(), TAILLE_NUMSERIE + 1);
    debug("%s", (std::string("numéro de série de la carte = "_w1252.c_str()) + n).c_str());
    *etat = PRESENCE_NUMSERIE_RENSEIGNE;
  }
}

// A status outside the family converted for the reader (context 2).
Statut convertir_lecteur(Statut s, uint16_t lecteur) {
  // The family is the top four bits: 0xA025 gives 0xA000 and is returned unchanged, since it is
  // already a code of this module.
  if ((s & 0xF000) == 0xA000) return s;
  debug("le code erreur torval a convertir en erreur MGC :0x%hx", s);
  const Statut c = usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_LECTEUR, FORME_ERREUR);
  if (c != 0) debug("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", c);
  return c;
}

// The last two bytes of an answer are its status word. Of the second one only the low four bits
// count: 0x9000 passes, 0x9001 does not.
bool mot_etat_ok(const uint8_t* reponse, uint16_t lg) {
  return lg >= 2 && reponse[lg - 2] == 0x90 && (reponse[lg - 1] & 0x0F) == 0;
}

// The ATR against the card access layer's patterns of the CPS and of both patient-card
// generations (each with its ATR length).
enum class GenreAtr { inconnu, cps, orbile1, orbile2 };
// The ATR is copied into a zeroed buffer, so the pattern tests do not meet leftover bytes after a
// short one. Length and pattern must both agree before a kind is given.
GenreAtr reconnaitre_atr(const uint8_t* atr, uint16_t lg) {
  uint8_t a[64] = {};
  std::memcpy(a, atr, lg > TAILLE_ATR_MAX ? TAILLE_ATR_MAX : lg);
  if (lg == TableTypesCartesParATR[0].longueur && testATRIfCPS(a) == 1) return GenreAtr::cps;
  if (lg == TableTypesCartesParATR[1].longueur && testATRIfV1(a) == 1) return GenreAtr::orbile1;
  if (lg == TableTypesCartesParATR[4].longueur && testATRIfV2(a) == 1) return GenreAtr::orbile2;
  return GenreAtr::inconnu;
}

}  // namespace

// Aligns a number to the right on TAILLE_NUMSERIE characters: a longer one keeps its last
// characters, a shorter one gets zeros in front. A null pointer counts as an empty text and gives
// zeros only. At most szMax characters are read, so a terminator is not needed within them.
std::string normaliser_numserie(const char* p, std::size_t szMax) {
  std::string t(p != nullptr ? p : "", p != nullptr ? ::strnlen(p, szMax) : 0);
  if (t.size() > TAILLE_NUMSERIE) return t.substr(t.size() - TAILLE_NUMSERIE);
  return std::string(TAILLE_NUMSERIE - t.size(), '0') + t;
}

// Leading zeros do not count: "123" equals "000123", and a null or empty number equals one made of
// zeros.
bool memes_numseries(const char* a, const char* b) { return normaliser_numserie(a) == normaliser_numserie(b); }

// The four derived bytes are joined with the highest first: 00 01 02 03 gives 66051. When the
// derivation fails, *n is left untouched.
Statut numserie_orbile1(const uint8_t* b, uint32_t* n) {
  uint8_t s[4];
  if (DeriverNumSerieSCOT(b, s) != TOR_OK) return TOR_ERR_BITS_CONTROLE;
  *n = static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 | s[3];
  return 0;
}

Statut numserie_cps(const uint8_t* f, std::size_t lg, char* numserie) {
  const uint8_t chemin[] = {0xE3, 0x81, 0x00};
  const uint8_t* v = nullptr;
  uint16_t lv = 0;
  if (UC_LectureASN(f, static_cast<uint16_t>(lg), chemin, &v, &lv, 1) != 0 || lv < 5) return MGC_ERR_NUMSERIE_CPS;
  unsigned long long numero = 0;
  // Each byte holds two decimal digits, and the second byte is skipped. For the bytes 12 FF 34 56
  // 78 the total goes 12, 1234, 123456, 12345678, then is padded with zeros to 20 digits. The test
  // for at least five bytes above covers v[4].
  for (const int i : {0, 2, 3, 4}) numero = numero * 100 + (v[i] >> 4) * 10ULL + (v[i] & 0x0F);
  std::snprintf(numserie, TAILLE_NUMSERIE + 1, "%020llu", numero);
  return 0;
}

// Opens a session on the CPS reader, sorts the outcome into one of three courses, then reads the
// serial number from the card and hands it to comparer. Each opening step runs only if the one
// before left no error, so s keeps the first failure. A course can still change on the way: a read
// may turn into an absence or a failure, and a failure into an absence, which is why the closing
// tests stand in that order.
Statut ControlePresenceCarteCPSMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat) {
  entree_mgc("[ControlePresenceCarteCPSMGC]");
  uint8_t etat = 0xFF;
  *pucEtat = PRESENCE_ETAT_INCONNU;
  InfosLecteur infos{};
  uint16_t lecteur = 0;
  Statut s = rechercheRessource(pcNom, 2, &infos);
  if (s != 0) entree_mgc(">rechercheRessource usRet= 0x%hx", s);
  // Saved before lecture_Init receives infos by address, so the choice below rests on what the
  // search found.
  const uint16_t type_ressource = infos.type_carte;
  if (notError(s)) s = lecture_Init(infos.mode_acces, 2, &infos, &lecteur);
  if (notError(s)) s = ouvrirSession(lecteur, 1);
  if (notError(s)) s = checkEtat(lecteur, &etat, 0);

  // lire: go on to read the serial number; absente: no CPS card, even if another card is in the
  // reader; echec: s holds the reason.
  enum class Suite { lire, absente, echec } suite;
  // A mute card is powered on here, and its ATR then decides in place of the resource type: only a
  // CPS pattern leads to the read.
  if (s == TOR_CARTE_MUETTE) {
    uint8_t atr[64] = {};
    uint16_t lg = 0;
    debug("API = L_On start ... ");
    s = L_On(lecteur, atr, &lg);
    debug("API = L_On end ... code retour : 0x%hx", s);
    if (s != 0) {
      suite = Suite::echec;
    } else {
      debug("ATR de longueur %i", static_cast<int>(lg));
      // A length beyond the buffer is passed as 0, so that no byte past its end is copied.
      const GenreAtr g = reconnaitre_atr(atr, lg > sizeof atr ? 0 : lg);
      if (g == GenreAtr::cps) {
        debug("TYPE DE CARTE CPS");
        suite = Suite::lire;
      } else {
        debug(g == GenreAtr::orbile1   ? "TYPE DE CARTE ORBILE 1"
              : g == GenreAtr::orbile2 ? "TYPE DE CARTE ORBILE 2"
                                       : "TYPE DE CARTE INCONNU");
        suite = Suite::absente;
      }
    }
  } else if (s == 0 && (type_ressource == 2 || type_ressource == 4)) {
    suite = Suite::lire;
  } else if (s == 0 || s == MGC_ERR_CARTE_ABSENTE) {
    // Reached with status 0 only when the resource type is neither 2 nor 4; for this check that
    // equals having no card.
    suite = Suite::absente;
  } else {
    suite = Suite::echec;
  }

  std::string numserie;
  if (suite == Suite::lire) {
    uint8_t reponse[260] = {};
    // lg carries the buffer's room in and the answer's length out, so it must be set again before
    // each exchange.
    uint16_t lg = sizeof reponse;
    // The ISO 7816 command that selects the master file, 3F00; file 0003 is selected below it
    // afterwards.
    const uint8_t mf[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    debug("API = L_Entrant start ... ");
    s = L_Entrant(lecteur, mf, 7, reponse, &lg);
    debug("API = L_Entrant end ... code retour : 0x%hx", s);
    // 6D and 6E are the ISO 7816 refusals of an instruction and of a class. A card that answers so
    // does not know the CPS commands and is taken as no CPS card, not as a failure.
    if (s == 0 && lg >= 2 && (reponse[lg - 2] == 0x6D || reponse[lg - 2] == 0x6E) && (reponse[lg - 1] & 0x0F) == 0) {
      debug("Carte CPS Absente");
      suite = Suite::absente;
    } else if (s != 0) {
      suite = Suite::echec;
    }
    if (suite == Suite::lire) {
      const uint8_t f3[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x03};
      lg = sizeof reponse;
      debug("API = L_Entrant start ... ");
      s = L_Entrant(lecteur, f3, 7, reponse, &lg);
      debug("API = L_Entrant end ... code retour : 0x%hx", s);
      if (s == 0) {
        // Reads 0x20 = 32 bytes from offset 0 of the selected file; the two bytes of the status
        // word come on top.
        const uint8_t lire[5] = {0xA0, 0xB0, 0x00, 0x00, 0x20};
        lg = sizeof reponse;
        debug("API = L_Sortant start ... ");
        s = L_Sortant(lecteur, lire, reponse, &lg);
        debug("API = L_Sortant end ... code retour : 0x%hx", s);
      }
      // The length test also protects the next step, which takes the two status bytes off lg.
      if (s == 0 && (lg < 2 || !mot_etat_ok(reponse, lg))) s = TOR_ERR_CARTE;
      if (s == 0) {
        char texte[TAILLE_NUMSERIE + 1] = {};
        s = numserie_cps(reponse, static_cast<std::size_t>(lg - 2), texte);
        numserie = texte;
      }
      if (s != 0) suite = Suite::echec;
    }
  }
  if (suite == Suite::echec) {
    // Some failures only say that the card is gone, by their code or by the state checkEtat gave;
    // they join the absence. The others are converted and leave the state unknown.
    if (s == TOR_CARTE_ABSENTE || s == TOR_SELECTION_PERDUE || s == MGC_ERR_CPS_ABSENTE || s == MGC_ERR_CARTE_ABSENTE ||
        etat == ETAT_ABSENTE) {
      suite = Suite::absente;
    } else {
      *pucEtat = PRESENCE_ETAT_INCONNU;
      debug("pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)");
      s = convertir_lecteur(s, lecteur);
    }
  }
  if (suite == Suite::absente) {
    *pucEtat = PRESENCE_CARTE_ABSENTE;
    debug("pucEtatCarte = CARTE_ABSENTE (0x03)");
    // Whatever code led here, the caller gets one and the same status for an absent CPS card.
    s = MGC_ERR_CPS_ABSENTE;
  } else if (suite == Suite::lire) {
    comparer(numserie, pcNumSerie, pucEtat);
    // A different card is not an error: the status is 0 for an identical, a different or a newly
    // filled-in number, and only *pucEtat tells them apart.
    s = 0;
  }
  // No path returns earlier, so this runs after failures too, even a failed search that left
  // lecteur at 0.
  finExclu(lecteur);
  sortie_mgc("[ControlePresenceCarteCPSMGC]");
  return s;
}

// The patient-card counterpart of the CPS check: open a session, test the card's status bits, then
// read the serial number by a command sequence that depends on the card's generation. The closing
// block turns what is left in s into a state and a status. The number is hexadecimal text for
// generation 2 and decimal text for generation 1, both at full width before comparer sees them.
Statut ControlePresenceCarteOrbileMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat) {
  *pucEtat = PRESENCE_ETAT_INCONNU;
  InfosLecteur infos{};
  uint16_t lecteur = 0;
  Statut s = rechercheRessource(pcNom, 1, &infos);
  if (s != 0) entree_mgc(">rechercheRessource usRet= 0x%hx", s);
  if (notError(s)) s = lecture_Init(infos.mode_acces, 1, &infos, &lecteur);
  if (notError(s)) s = ouvrirSession(lecteur, 1);
  if (notError(s)) {
    debug("API = M_Mst start ... ");
    s = M_Mst(lecteur, nullptr);
    debug("API = M_Mst end ... code retour : 0x%hx", s);
  }
  std::string numserie;
  // Set where s and *pucEtat are already final, so that the closing block leaves them as they are.
  bool fini = false;
  // M_Mst may give a status that is no error but carries flags. Bit 0x8000, a bit of 0x1C00, or
  // both bits of 0x0300 make the card invalid: 0x0400 and 0x0300 are refused, 0x0100 alone passes.
  // The 0xA000 family is set aside first because its codes all contain 0x8000.
  if ((s & 0xF000) != 0xA000 && notError(s) &&
      ((s & 0x8000) != 0 || (s & 0x1C00) != 0 || (s & 0x0300) == 0x0300)) {
    erreur("Carte orbile invalide");
    s = MGC_ERR_ORBILE_INVALIDE;
    fini = true;
  }
  if (!fini && notError(s)) {
    uint16_t type = 0;
    debug("API = M_TypeCarte start ... ");
    s = M_TypeCarte(lecteur, &type);
    debug("API = M_TypeCarte end ... code retour : 0x%hx", s);
    uint8_t reponse[260] = {};
    uint16_t lg = sizeof reponse;
    if (s == 0 && type == 7) {
      debug("la carte est de type orbile 2");
      const uint8_t commande[5] = {0x00, 0xCA, 0x02, 0x5A, 0x08};
      debug("API = L_Sortant start ... ");
      s = L_Sortant(lecteur, commande, reponse, &lg);
      debug("API = L_Sortant end ... code retour : 0x%hx", s);
      // Ten bytes are the eight of the number and the two of the status word.
      if (s == 0 && lg >= 10 && mot_etat_ok(reponse, lg)) {
        char texte[TAILLE_NUMSERIE + 1] = "0000";
        // Four zeros and sixteen hexadecimal digits make twenty characters: 00 11 22 33 44 55 66
        // 77 gives "00000011223344556677". Each step writes two digits and a terminator, which the
        // next one overwrites.
        for (int i = 0; i < 8; ++i) std::snprintf(texte + 4 + 2 * i, 3, "%02X", reponse[i]);
        numserie = texte;
      } else if (s == 0) {
        s = TOR_ERR_CARTE;
      }
    } else if (s == 0 && type == 6) {
      debug("la carte est de type orbile 1");
      const uint8_t commande[5] = {0xBC, 0xC0, 0x00, 0x00, 0x08};
      debug("API = L_Sortant start ... ");
      s = L_Sortant(lecteur, commande, reponse, &lg);
      debug("API = L_Sortant end ... code retour : 0x%hx", s);
      // Bytes 2 and 3 are used just below, so a shorter answer cannot be accepted.
      if (s == 0 && lg < 4) s = TOR_ERR_CARTE;
      if (s == 0) {
        // The address comes from bytes 2 and 3, high byte first, less 40: 02 00 is 512, giving 472
        // = 0x01D8, sent as 01 D8 in the next command.
        const uint16_t adresse = static_cast<uint16_t>((reponse[2] << 8 | reponse[3]) - 40);
        const uint8_t lire[5] = {0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x10};
        lg = sizeof reponse;
        debug("API = L_Sortant start ... ");
        s = L_Sortant(lecteur, lire, reponse, &lg);
        debug("API = L_Sortant end ... code retour : 0x%hx", s);
        // Sixteen bytes were asked for, and the status word makes it 18.
        if (s == 0 && (lg < 18 || !mot_etat_ok(reponse, lg))) s = TOR_ERR_CARTE;
      }
      if (s == 0) {
        uint32_t numero = 0;
        s = numserie_orbile1(reponse, &numero);
        char texte[TAILLE_NUMSERIE + 1];
        std::snprintf(texte, sizeof texte, "%020lu", static_cast<unsigned long>(numero));
        // When the derivation failed, numero is still 0; the text made from it must not pass for a
        // serial number.
        if (s == 0) numserie = texte;
      }
    } else if (s == 0) {
      debug("%s", "La carte présente n'est pas une carte orbile"_w1252.c_str());
      *pucEtat = PRESENCE_ETAT_INCONNU;
      // A readable card of another type is neither absent nor a reader failure: it gets its own
      // code, and the state stays unknown.
      s = MGC_ERR_PAS_ORBILE;
      fini = true;
    }
  }
  if (!fini) {
    if (s == 0) {
      comparer(numserie, pcNumSerie, pucEtat);
    } else if (s == TOR_ERR_CARTE) {
      // Both a card error and an answer refused above as too short or badly ended arrive here; the
      // card is powered off and the state stays unknown.
      M_Off(lecteur);
      *pucEtat = PRESENCE_ETAT_INCONNU;
      s = convertir_lecteur(s, lecteur);
    } else if (s == TOR_CARTE_ABSENTE || s == TOR_SELECTION_PERDUE || s == MGC_ERR_ORBILE_ABSENTE ||
               s == MGC_ERR_CARTE_ABSENTE) {
      *pucEtat = PRESENCE_CARTE_ABSENTE;
      debug("pucEtatCarte = CARTE_ABSENTE (0x03)");
      s = MGC_ERR_ORBILE_ABSENTE;
    } else {
      *pucEtat = PRESENCE_ETAT_INCONNU;
      debug("pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)");
      s = convertir_lecteur(s, lecteur);
    }
  }
  finExclu(lecteur);
  sortie_mgc("[ControlePresenceCarteOrbileMGC]");
  return s;
}

// Lets the virtual card answer only when the real card in the reader has nature 'T' and the
// virtual one has it too. MGC_CARTE_VIRTUELLE_INACTIVE asks the caller to fall back on the normal
// check; a failure of InfosCarteMGC is passed on as it came.
Statut ControlePresenceCarteOrbileVirtuelMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat) {
  entree_mgc("[ControlePresenceCarteOrbileVirtuelMGC]");
  // Unsettled until a serial number is compared or given.
  *pucEtat = PRESENCE_ETAT_INCONNU;
  DemandeInfoCarte demandes[2] = {{"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
  ReponseMGC* reponses = nullptr;
  uint64_t handle = 0;
  Statut s = InfosCarteMGC(pcNom, 1, demandes, &reponses, &handle);
  if (s == 0) {
    // Without a nature (no card, a card that cannot answer) the check falls back to the normal one.
    const bool nature_lue = reponses[0].usStatut == 0 && reponses[0].ulTaille == 1;
    if (!nature_lue) {
      s = MGC_CARTE_VIRTUELLE_INACTIVE;
    } else if (reponses[0].pcValeur[0] != 'T') {
      avertir("La carte dans le lecteur n'est pas une carte orbile");
      // The file name must be settled first, since getInfosCarteVirtuelleMGC opens the file that
      // this call leaves in the shared state.
      s = MGC_CARTE_VIRTUELLE_INACTIVE;
    } else if (getNomFichierCarteVirtuelleMGC() != 0) {
      avertir("Erreur durant la recuperation du nom de la carte virtuelle");
      s = MGC_CARTE_VIRTUELLE_INACTIVE;
    } else {
      const Statut lu = getInfosCarteVirtuelleMGC();
      const CarteVirtuelle& v = virtuelle();
      if (lu == 0 && v.nature == 'T') {
        // The number's own length is given as the limit, so one that is too long keeps its true
        // last characters.
        comparer(normaliser_numserie(v.numserie.c_str(), v.numserie.size()), pcNumSerie, pucEtat);
        s = 0;
      } else {
        if (v.fichier.empty()) avertir("Fichier carte virtuelle non renseignee");
        if (lu != 0) avertir("Erreur durant la recuperation des informations de la carte virtuelle");
        if (lu == 0 && v.nature != 'T') avertir("La nature de la carte virtuelle n'est pas test");
        s = MGC_CARTE_VIRTUELLE_INACTIVE;
      }
    }
  }
  // The handle owns the answer table, so it is released only after the last look at reponses; 0 is
  // never a handle number.
  if (handle != 0) LibererRessourceMGC(handle);
  sortie_mgc("[ControlePresenceCarteOrbileVirtuelMGC]");
  return s;
}

// Tries the virtual card when its mode is on and the real card otherwise, or when the virtual
// check gives up. attente remembers that fallback so it can still be reported after a successful
// normal check.
Statut ControlePresenceCarteOrbileInterfaceMGC(const char* pcNom, char* pcNumSerie, uint8_t* pucEtat) {
  entree_mgc("[ControlePresenceCarteOrbileInterfaceMGC]");
  Statut attente = 0;
  Statut s = 0;
  bool normal = true;
  if (chemin_carte_virtuelle() != nullptr) {
    debug("Controle presence carte orbile en mode carte virtuelle");
    s = ControlePresenceCarteOrbileVirtuelMGC(pcNom, pcNumSerie, pucEtat);
    if (s == MGC_CARTE_VIRTUELLE_INACTIVE) {
      avertir("Erreur durant le Controle presence carte orbile en mode carte virtuelle");
      avertir("On bascule avec le Controle presence carte orbile en mode normal");
      attente = s;
    } else {
      normal = false;
    }
  }
  if (normal) s = ControlePresenceCarteOrbileMGC(pcNom, pcNumSerie, pucEtat);
  if (s != MGC_ERR_ETAT_CARTE_NUL) {
    // Absence comes first, then the fallback, which replaces only a status of 0. After a fallback,
    // a normal check that succeeds thus returns MGC_CARTE_VIRTUELLE_INACTIVE with a valid
    // *pucEtat, while one that fails keeps its own code.
    if (*pucEtat == PRESENCE_CARTE_ABSENTE || s == MGC_ERR_CARTE_ABSENTE) s = MGC_ERR_ORBILE_ABSENTE;
    else if (s == 0 && attente != 0) s = attente;
  }
  sortie_mgc("[ControlePresenceCarteOrbileInterfaceMGC]");
  return s;
}

// ---- The virtual-card mode -----------------------------------------------------------------

const char* chemin_carte_virtuelle() { return virtuelle().active ? virtuelle().configuration.c_str() : nullptr; }
char nature_carte_virtuelle() { return virtuelle().nature; }
const std::string& numserie_carte_virtuelle() { return virtuelle().numserie; }
// Turns the mode off by putting every field back to its start; a pointer got earlier from
// chemin_carte_virtuelle must not be used afterwards.
void oublier_carte_virtuelle() { virtuelle() = CarteVirtuelle{}; }

uint16_t initModeCarteVirtuelle() {
  // The folder lies under the system root; the variables between percent signs are expanded here.
  const std::string dossier = developper(thelvane::plateforme::chemin_systeme(DOSSIER_CARTE_VIRTUELLE) + "/");
  char chemin[CFG_TAILLE_NOM] = {};
  // If CarteVirtuelle.ini cannot be selected, this is no error: the result is 0 and the mode stays
  // as it was.
  if (CFG_MacSetFileName(dossier.c_str(), "CarteVirtuelle.ini", chemin) != CFG_OK) return 0;
  char valeur[TAILLE_VALEUR + 2] = {};
  const uint16_t r = CFG_MacReadParam("CONFIGURATION", "FichierDeConfiguration", "", TAILLE_VALEUR + 2, valeur);
  // The buffer has room for 1025 characters, one more than allowed, so a value that is too long
  // shows as such instead of passing for one of 1024.
  if (r != CFG_OK || std::strlen(valeur) > TAILLE_VALEUR) {
    avertir("Le fichier de configuration CarteVirtuelle.ini est incorrect");
    return MGC_CARTE_VIRTUELLE_INACTIVE;
  }
  CarteVirtuelle& v = virtuelle();
  v.configuration = developper(valeur);
  v.active = true;
  return 0;
}

// Finds the virtual card's file in two steps: the configuration gives a number, and the number
// completes the key that holds the file name. Each failure empties fichier, so that a name from an
// earlier call is not opened later.
Statut getNomFichierCarteVirtuelleMGC() {
  CarteVirtuelle& v = virtuelle();
  debug("Tentative d'ouverture du fichier de conf pour la carte virtuelle %s", v.configuration.c_str());
  char chemin[CFG_TAILLE_NOM] = {};
  // The configuration file given by its path: its folder (with its '/') and its name.
  const std::size_t barre = v.configuration.rfind('/');
  // "/a/b.ini" splits into "/a/" and "b.ini"; a bare "b.ini" is looked for in "./".
  const std::string dossier_conf = barre == std::string::npos ? "./" : v.configuration.substr(0, barre + 1);
  const std::string nom_conf = barre == std::string::npos ? v.configuration : v.configuration.substr(barre + 1);
  // A path that ends in '/' leaves an empty name and is refused here.
  if (!v.active || nom_conf.empty() ||
      CFG_MacSetFileName(dossier_conf.c_str(), nom_conf.c_str(), chemin) != CFG_OK) {
    avertir("Impossible d ouvrir le fichier %s", v.configuration.c_str());
    v.fichier.clear();
    return MGC_CARTE_VIRTUELLE_INACTIVE;
  }
  char numero[TAILLE_VALEUR + 1] = {}, nom[TAILLE_VALEUR + 1] = {}, dossier[TAILLE_VALEUR + 1] = {};
  auto lire = [&](const char* section, const char* cle, char* valeur) {
    if (CFG_MacReadParam(section, cle, "", TAILLE_VALEUR + 1, valeur) == CFG_OK) return true;
    avertir("%s", (std::string("Erreur lors de la récupération de l'information contenu par la clé "_w1252.c_str()) +
                   cle + " dans la section " + section)
                      .c_str());
    v.fichier.clear();
    return false;
  };
  // A value of "2" leads to the key nomfichierorbile2; the fixed part takes 16 of the 32
  // characters.
  if (!lire("testkob", "numerofichierorbile", numero)) return MGC_CARTE_VIRTUELLE_INACTIVE;
  // Keys hold at most 32 characters.
  const std::string cle = (std::string("nomfichierorbile") + numero).substr(0, 32);
  if (!lire("testkob", cle.c_str(), nom) || !lire("COMMUN", "RepertoireTravail", dossier)) return MGC_CARTE_VIRTUELLE_INACTIVE;
  std::string d = developper(dossier);
  // The empty case is tested first because back() may not be called on an empty string.
  if (d.empty() || d.back() != '/') d += '/';
  v.fichier = d + nom;
  debug("Repertoire du fichier de carte virtuelle : %s", d.c_str());
  debug("Nom du fichier de carte virtuelle : %s", nom);
  return 0;
}

// Decodes one group: its number on two bytes, its length, a one-character nature with its length,
// then the serial number with its own. 00 65 0A 01 54 07 followed by "1234567" gives nature 'T'
// and that number. The outputs are written only once the number's length byte is reached; a group
// that ends sooner returns 0 and leaves them untouched, so the caller must look at them as well as
// at the status.
Statut decoder_ligne_carte_virtuelle(const uint8_t* l, std::size_t n, char* pcNature, std::string& numserie) {
  if (n < 4) return MGC_CARTE_VIRTUELLE_INACTIVE;
  const unsigned groupe = static_cast<unsigned>(l[0]) << 8 | l[1];
  debug("Groupe %i identifie", static_cast<int>(groupe));
  if (groupe != GROUPE_CARTE_VIRTUELLE) return MGC_CARTE_VIRTUELLE_INACTIVE;
  std::size_t longueur = l[2];
  std::size_t debut = 3;
  // From 0x80 on, the low seven bits tell how many length bytes follow: 81 90 means a length of
  // 144, with the fields starting at index 4.
  if (longueur >= 0x80) {
    const std::size_t octets = longueur & 0x7F;
    // At most four bytes, all lying inside the data, so neither the shift nor the reads go out of
    // range.
    if (octets == 0 || octets > 4 || 3 + octets > n) return MGC_CARTE_VIRTUELLE_INACTIVE;
    longueur = 0;
    for (std::size_t i = 0; i < octets; ++i) longueur = longueur << 8 | l[3 + i];
    debut = 3 + octets;
  }
  debug("le groupe 101 est de taille %i", static_cast<int>(longueur));
  if (longueur < 1) return MGC_CARTE_VIRTUELLE_INACTIVE;
  // The group's fields never reach past the line.
  const std::size_t fin = debut + longueur < n ? debut + longueur : n;
  if (fin <= debut) return 0;
  if (l[debut] != 1) return MGC_ERR_TYPE_CARTE;
  if (debut + 2 > fin) return 0;
  const char nature = static_cast<char>(l[debut + 1]);
  std::size_t p = debut + 2;
  if (p >= fin) return 0;
  // A length byte of 0x80 or more counts as 0 and gives an empty number.
  std::size_t lg = l[p] >= 0x80 ? 0 : l[p];
  ++p;
  // A number announced longer than the group is cut at its end: 20 announced with 7 bytes left
  // gives 7.
  if (lg > fin - p) lg = fin - p;
  *pcNature = nature;
  numserie.assign(reinterpret_cast<const char*>(l + p), lg);
  return 0;
}

// Reads the whole file, then decodes from the start of one line after another until one gives both
// a nature and a number. Needs fichier from getNomFichierCarteVirtuelleMGC.
Statut getInfosCarteVirtuelleMGC() {
  CarteVirtuelle& v = virtuelle();
  // Every failure goes through here, so the nature and number of an earlier read do not outlive
  // it.
  auto echec = [&v]() {
    v.nature = ' ';
    v.numserie.clear();
    return MGC_CARTE_VIRTUELLE_INACTIVE;
  };
  debug("Tentative d'ouverture du fichier de carte virtuelle %s", v.fichier.c_str());
  std::ifstream f(v.fichier, std::ios::binary);
  if (v.fichier.empty() || !f) {
    avertir("Impossible d'ouvrir le fichier de carte virtuelle");
    return echec();
  }
  const std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  debug("Tentative d'ouverture du fichier de carte virtuelle contenant %i caracteres", static_cast<int>(contenu.size()));
  if (contenu.empty()) {
    avertir("Impossible d'ouvrir le fichier de carte virtuelle ou fichier vide");
    return echec();
  }
  v.nature = ' ';
  v.numserie.clear();
  std::size_t debut = 0;
  while (debut < contenu.size() && (v.nature == ' ' || v.numserie.empty())) {
    std::size_t fin = contenu.find('\n', debut);
    if (fin == std::string::npos) fin = contenu.size();
    debug("Ouverture du fichier de carte virtuelle contenant %i caracteres", static_cast<int>(contenu.size()));
    char nature = ' ';
    std::string numserie;
    // The group may hold a line feed among its bytes (a length of 10): its own length bounds it,
    // not the line.
    const Statut s = decoder_ligne_carte_virtuelle(reinterpret_cast<const uint8_t*>(contenu.data() + debut),
                                                   contenu.size() - debut, &nature, numserie);
    if (s == MGC_ERR_TYPE_CARTE) {
      avertir("Erreur lors de la recuperation du type de carte de la carte virtuelle");
      return echec();
    }
    // A line of another group ends the reading at once; only a group 101 without nature or number
    // leads on to the next line.
    if (s != 0) {
      avertir("Erreur lors de la recuperation du groupe des donnees de la carte virtuelle");
      return echec();
    }
    // Both are replaced together, so the pair kept comes from one line and is not put together
    // from two.
    v.nature = nature;
    v.numserie = numserie;
    debut = fin + 1;
  }
  // The end of the file was reached without a complete pair; half a pair is dropped too.
  if (v.nature == ' ' || v.numserie.empty()) return echec();
  return 0;
}

}  // namespace carte
