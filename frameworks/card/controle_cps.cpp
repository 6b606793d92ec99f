// The control sequence under every CPS read: cache test, power-up, reload, general information
// and the card's state bits into statuses; the CPS power-up (again).
#include "controle_cps.h"

#include <cstring>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "codes_mgc.h"
#include "contexte_cps.h"
#include "cp1252.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "lecture_cps.h"

namespace carte {

using namespace thelvane::cp1252;

namespace {

void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
// A call with one argument picks this overload over the template, and the text goes through "%s",
// so a percent sign in it is never taken as a format.
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void erreur(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, format, args...); }
void avertir(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", texte); }

// The top half-byte decides: 0xA211 & 0xF000 is 0xA000, a status of the family, while a card-layer
// code such as 0x0120 gives 0x0000 and is not.
bool famille_mgc(Statut s) { return (s & 0xF000) == 0xA000; }
// A card-layer success: low byte 0 (the high byte may carry card-state bits), not a status of
// the family.
bool succes_couche(Statut s) { return !famille_mgc(s) && (s & 0xFF) == 0; }

// The warning of a read that only protects another, traced with its number.
Statut cps_invalide(uint16_t mode, int numero) {
  // Mode 0 alone gets the warning and the trace. The number tells the callers apart in the trace:
  // 11 comes from controleLectureCPS, 12 to 14 from statutEtatCPS.
  if (mode != MODE_CONTROLE_PROTECTION) return MGC_ERR_CPS_INVALIDE;
  erreur("Erreur CPS invalide (MGC_WAR_CPS_INVALIDE) N°%d"_w1252.c_str(), numero);
  return MGC_WAR_CPS_INVALIDE;
}

// One copy serves all readers, built with the default context on first use.
// miseSousTensionCarteCPS overwrites it in access mode 3, and contexteCPSModule shows it
// read-only.
mgc_stContexteCPS& contexte_module() {
  static mgc_stContexteCPS c = mgc_stCtxDefaut();
  return c;
}

// Reader numbers start at 1 and the table at 0. A missing table, reader 0 or a number above the
// count gives session 0 instead of reading outside the table.
uint16_t session_lecteur(uint16_t lecteur) {
  const EtatMGC& m = etat_mgc();
  return m.g_session_lecteur != nullptr && lecteur >= 1 && lecteur <= m.G_ausNbLecteurs
             ? m.g_session_lecteur[lecteur - 1].usSession
             : 0;
}

// Writes `attente` only when a second power-up succeeds after a manager error, so the caller must
// set it beforehand. With `relance` false there is one try and `attente` stays as it was.
Statut mst_simple(uint16_t lecteur, bool relance, Statut* attente) {
  debug("API = M_Mst start ... ");
  Statut s = M_Mst(lecteur, nullptr);
  debug("API = M_Mst end ... code retour : 0x%hx", s);
  if (relance && s == TOR_ERR_GESTIONNAIRE) {
    debug("API = M_Mst start (RETRY) ... ");
    s = M_Mst(lecteur, nullptr);
    debug("API = M_Mst (RETRY) end ... code retour : 0x%hx", s);
    if (s == 0) {
      avertir("Retry M_Mst réussi, warning probable reboot TL ... "_w1252.c_str());
      *attente = MGC_WAR_TERMINAL_REDEMARRE;
    }
  }
  return s;
}

// The reload of the card's data into the layer's cache, its result turned into a status.
Statut recharger(uint16_t lecteur, const char* code, bool avec_code, uint16_t mode) {
  Statut s = 0;
  if (avec_code) {
    debug("API = CPS_ChargementCache avec Code Porteur start ... ");
    s = CPS_ChargementCache(lecteur, 1, static_cast<uint16_t>(std::strlen(code)), reinterpret_cast<const uint8_t*>(code));
  } else {
    debug("API = CPS_ChargementCache sans Code Porteur start ... ");
    // The second argument carries the case: 1 above with a code, here 0 for mode 3 and 2 for
    // another mode that came without a code.
    s = CPS_ChargementCache(lecteur, mode == MODE_CONTROLE_SANS_CODE ? 0 : 2, 0, nullptr);
  }
  debug("API = CPS_ChargementCache end ... code retour : 0x%hx", s);
  uint16_t me1me2 = 0;
  // The card's last status word matters to statutChargementCPS only for a 0x20 without a code, so
  // it is asked only then. A failed C_Me1Me2 leaves 0, which cannot match 0x9804.
  if (!avec_code && (s & 0xFF) == 0x20) {
    debug("API = C_Me1Me2 start ... ");
    const Statut r = C_Me1Me2(lecteur, &me1me2);
    debug("API = C_Me1Me2 end ... code retour : 0x%hx", r);
    if (r != 0) me1me2 = 0;
  }
  return statutChargementCPS(s, avec_code, mode, me1me2);
}

}  // namespace

const void* contexteCPSModule() { return &contexte_module(); }

Statut statutChargementCPS(Statut usResultat, bool bAvecCode, uint16_t usMode, uint16_t usMe1Me2) {
  // The low byte is the card layer's code and the high byte its detail. With a code in mode 1,
  // 0x0120 splits into 0x20 and 1 and becomes "code wrong", while 0x0020 splits into 0x20 and 0
  // and becomes "blocked".
  const uint8_t bas = usResultat & 0xFF;
  const uint8_t haut = static_cast<uint8_t>(usResultat >> 8);
  const bool protection = usMode == MODE_CONTROLE_PROTECTION;
  const bool avec_code = bAvecCode && usMode != MODE_CONTROLE_SANS_CODE;
  // This must come before the tests on the low byte, or a family status that happens to end in one
  // of the tested bytes would be converted a second time.
  if (famille_mgc(usResultat)) return usResultat;
  if (bas == TOR_CARTE_ABSENTE) {
    if (usMode == MODE_CONTROLE_AVEC_CODE || (usMode == MODE_CONTROLE_SANS_CODE && !avec_code)) return MGC_ERR_CPS_ARRACHEE;
    return protection ? MGC_WAR_CPS_ARRACHEE : usResultat;
  }
  if (!avec_code && bas == 0x20 && usMe1Me2 == 0x9804) {
    if (usMode == MODE_CONTROLE_AVEC_CODE) return MGC_ERR_CPS_CODE_REFUSE;
    return protection ? MGC_WAR_CPS_CODE_REFUSE : usResultat;
  }
  if (bas == TOR_ERR_PARAM) {
    if (usMode == MODE_CONTROLE_AVEC_CODE) return MGC_ERR_CODE_CACHE_CPS;
    return protection ? MGC_WAR_CODE_CACHE_CPS : usResultat;
  }
  // A refused holder code: the card layer gives the tries left in the high byte (2 or 1 after a
  // wrong code, 0 once none is left: blocked).
  if (bas == 0x20 && haut == 0x00 && avec_code) return protection ? MGC_WAR_CPS_BLOQUEE : MGC_ERR_CPS_BLOQUEE;
  // Modes 0 and 1 get their own status here. Mode 3 falls through and returns the card layer's
  // code unchanged.
  if (bas == 0x20 && (haut == 0x01 || haut == 0x02)) {
    if (usMode == MODE_CONTROLE_AVEC_CODE) return MGC_ERR_CPS_CODE_FAUX;
    if (protection) return MGC_WAR_CPS_CODE_FAUX;
  }
  return usResultat;
}

Statut statutEtatCPS(Statut usResultat, uint16_t usMode, uint16_t* pusDrapeaux, char* pcNature) {
  const bool protection = usMode == MODE_CONTROLE_PROTECTION;
  Statut s = usResultat;
  const uint8_t bas = s & 0xFF;
  // Family statuses leave before the state bits are looked at, since their high byte is part of
  // the status number and not card state.
  if (famille_mgc(s)) return s;
  if (bas == TOR_CARTE_ABSENTE || bas == 0x43) return protection ? MGC_WAR_CPS_ARRACHEE : MGC_ERR_CPS_ARRACHEE;
  if (bas == 0x20 || bas == 0x44 || bas == 0x90 || bas == 0xD5)
    return protection ? MGC_WAR_CPS_INVALIDE : MGC_ERR_CPS_INVALIDE;
  if (bas != 0) {
    debug("Pas de traitement sur l'erreur");
    return s;
  }
  uint16_t compteur = 0;
  if ((s & 0x0800) != 0) {
    *pusDrapeaux |= DRAPEAU_CPS_INUTILISABLE;
    return cps_invalide(usMode, 12);
  }
  if ((s & 0x1000) != 0) {
    *pusDrapeaux |= DRAPEAU_CPS_INUTILISABLE;
    return cps_invalide(usMode, 13);
  }
  // This state bit makes the card invalid without raising DRAPEAU_CPS_INUTILISABLE, unlike the two
  // before it.
  if ((s & 0x0400) != 0) return cps_invalide(usMode, 14);
  // The general information carries the holder code's tries left in bits 0x0300 (3 for a code
  // never refused since its last presentation, 0 for a blocked one): the counter state is the
  // number of refusals, 3 - tries left.
  compteur = static_cast<uint16_t>(3 - ((s & 0x0300) >> 8));
  // For example 0x0200 gives 3 - 2 = 1, a wrong code, 0x0300 gives 0 and 0x0000 gives 3, blocked.
  // In mode 3 one or two refusals do not stop the read: the count goes into the flags below and
  // the result is 0.
  if (compteur == 1 || compteur == 2) {
    if (usMode == MODE_CONTROLE_AVEC_CODE) return MGC_ERR_CPS_CODE_FAUX;
    if (protection) return MGC_WAR_CPS_CODE_FAUX;
  } else if (compteur == 3) {
    return protection ? MGC_WAR_CPS_BLOQUEE : MGC_ERR_CPS_BLOQUEE;
  }
  SCPS_majCntCP(compteur, pusDrapeaux);
  *pcNature = (s & 0x2000) != 0 ? 'T' : 'R';
  return 0;
}

Statut CPS_TestCache(uint16_t usLecteur, uint8_t* pucNonCharge) {
  entree_mgc("[CPS_TestCache]");
  *pucNonCharge = 1;
  uint16_t type = 0;
  debug("API = M_TypeCarte start ... ");
  Statut s = M_TypeCarte(usLecteur, &type);
  debug("API = M_TypeCarte end type de carte : %i ... code retour : 0x%hx", static_cast<int>(type), s);
  if (s == 0) {
    if (type_famille_cps(type)) {
      // Starts away from 0, so the cache counts as loaded only when the call succeeds and writes 0
      // itself. On every other path the 1 set at the start stays.
      uint8_t change = 0xFF;
      debug("API = CPS_ControleCache start ... ");
      s = CPS_ControleCache(usLecteur, &change);
      debug("API = CPS_ControleCache end ... code retour : 0x%hx", s);
      if (s == 0 && change == 0) *pucNonCharge = 0;
    } else {
      s = MGC_ERR_CPS_INVALIDE;
    }
  }
  debug(*pucNonCharge == 0 ? "Cache chargé"_w1252.c_str() : "Cache non chargé"_w1252.c_str());
  sortie_mgc("[CPS_TestCache  code retour : 0x%hx]", s);
  return s;
}

// Outside access mode 3 this is one plain power-up. In mode 3 the shared context is read first: if
// it remembers a usable card, the reader's state is checked and the card powered with the stored
// ATR. What that does not settle falls back to the plain power-up with its retry.
Statut miseSousTensionCarteCPS(uint16_t usLecteur, uint8_t ucModeAcces) {
  entree_mgc("[miseSousTensionCarteCPS]");
  Statut s = 0;
  Statut attente = 0;
  if (ucModeAcces != 3) {
    s = mst_simple(usLecteur, false, &attente);
    sortie_mgc("[miseSousTensionCarteCPS code retour :0x%hx]", s);
    return s;
  }
  const uint16_t session = session_lecteur(usLecteur);
  uint8_t lu[TAILLE_CONTEXTE_CPS] = {};
  uint16_t lg = TAILLE_CONTEXTE_CPS;
  debug("API = GEST_LireContexte start, lecteur:%d  taille contexte:%d ... ", usLecteur, static_cast<int>(lg));
  Statut r = GEST_LireContexte(usLecteur, session, lu, &lg);
  debug("API = GEST_LireContexte end taille contexte :%d ... code retour : 0x%hx", static_cast<int>(lg), r);
  // GEST_RecupErreur may replace r. Whatever stays non-zero here skips the context and leads to
  // the plain power-up.
  if (r == TOR_ERR_GESTIONNAIRE) GEST_RecupErreur(usLecteur, &r);
  bool fait = false;       // the power-up is over (its result in s)
  bool avec_atr = false;   // powered with the context's ATR: the context stays as it is
  if (r == 0) {
    mgc_stContexteCPS& c = contexte_module();
    // A context shorter than the structure would fill only part of it, so the default is taken
    // whole instead.
    if (lg < TAILLE_CONTEXTE_CPS) c = mgc_stCtxDefaut();
    else std::memcpy(&c, lu, TAILLE_CONTEXTE_CPS);
    // Both low bits must be set. The starting word 0xAF30 has neither, so a context holding it
    // leads to the plain power-up.
    if ((c.usEtatCarte & 0x03) == 0x03) {
      uint8_t etat = 0;
      debug("API = L_Etat start ... ");
      s = L_Etat(usLecteur, &etat);
      debug("API = L_Etat end ... code retour : 0x%hx", s);
      if (s == TOR_ERR_GESTIONNAIRE) {
        debug("API = L_Etat start (RETRY)... ");
        s = L_Etat(usLecteur, &etat);
        debug("API = L_Etat (RETRY) end ... code retour : 0x%hx", s);
        if (s == 0) {
          avertir("Retry L_Etat réussi, warning probable reboot TL ... "_w1252.c_str());
          attente = MGC_WAR_TERMINAL_REDEMARRE;
        }
      }
      // A failed state call or an absent card ends the power-up with that result. A mute card
      // leaves `fait` false and gets the plain power-up below.
      if (s != 0) {
        fait = true;
      } else if (etat == ETAT_ABSENTE) {
        s = TOR_CARTE_ABSENTE;
        fait = true;
      } else if (etat != ETAT_MUETTE) {
        debug("API = M_Mst avec ATR start ... ");
        s = M_Mst(usLecteur, c.Atr);
        debug("API = M_Mst avec ATR end ... code retour : 0x%hx", s);
        if (succes_couche(s)) {
          fait = true;
          avec_atr = true;
        } else if (s != TOR_CARTE_NON_RECONNUE) {
          fait = true;
        }
      }
    }
  }
  if (!fait) s = mst_simple(usLecteur, true, &attente);
  // The context is rewritten only after a power-up that did not use its ATR. A failed write
  // replaces the power-up's own result.
  if (!avec_atr && notError(s)) {
    if (const Statut e = usMGCEcritContexteCasPCSC(usLecteur, DRAPEAUX_CPS_DEPART); e != 0) s = e;
  }
  // The restart warning kept in `attente` shows only when nothing else is to be reported.
  const Statut resultat = s != 0 ? s : attente;
  sortie_mgc("[miseSousTensionCarteCPS code retour :0x%hx]", resultat);
  return resultat;
}

Statut controleLectureCPS(uint16_t usLecteur, uint8_t ucModeAcces, const char* pcCode, char* pcNature,
                          uint16_t* pusDrapeaux, uint16_t usMode, T_TORVAL_Gen* pGen) {
  debug("controleLectureCPS num_lect : 0x%hx", usLecteur);
  const bool avec_code = pcCode != nullptr && pcCode[0] != '\0' && usMode != MODE_CONTROLE_SANS_CODE;
  const bool protection = usMode == MODE_CONTROLE_PROTECTION;
  Statut attente = 0;
  Statut s = 0;
  uint8_t non_charge = 1;
  // The status is not needed: after a failure non_charge stays 1, which leads to the power-up and
  // reload.
  CPS_TestCache(usLecteur, &non_charge);
  bool recharger_carte = true;
  if (non_charge == 0) {
    uint8_t acces = 0;
    if (avec_code) {
      debug("Code porteur renseigné"_w1252.c_str());
      debug("API = CPS_Code start ... ");
      s = CPS_Code(usLecteur, 1, static_cast<uint16_t>(std::strlen(pcCode)), reinterpret_cast<const uint8_t*>(pcCode));
      debug("API = CPS_Code end ... code retour : 0x%hx", s);
    } else {
      debug("Code porteur non renseigné"_w1252.c_str());
      debug("API = CPS_ControleAccess start ... ");
      s = CPS_ControleAccess(usLecteur, &acces);
      debug("API = CPS_ControleAccess end ... code retour : 0x%hx", s);
    }
    // A loaded cache is kept if the card accepted the code, if the mode asks for none, or if the
    // access check did not answer 1. Otherwise the card is powered up and reloaded.
    if (s == 0 && (avec_code || usMode == MODE_CONTROLE_SANS_CODE || acces != 1)) recharger_carte = false;
  }
  if (recharger_carte) {
    s = miseSousTensionCarteCPS(usLecteur, ucModeAcces);
    // The restart warning belongs to the 0xA000 family, so it is set aside before the next test,
    // which would otherwise skip the reload.
    if (s == MGC_WAR_TERMINAL_REDEMARRE) {
      attente = s;
      s = 0;
    }
    bool charger = false;
    if (famille_mgc(s)) {
      // Already a status of the family: as it is.
    } else if ((s & 0xFF) != 0) {
      if (protection) {
        debug("le code erreur torval a convertir  en Warning MGC :0x%hx", s);
        s = usConvCRTOR_CRMGC(s, usLecteur, CONTEXTE_CPS, FORME_AVERTISSEMENT);
      } else {
        debug("le code erreur torval a convertir en erreur MGC :0x%hx", s);
        s = usConvCRTOR_CRMGC(s, usLecteur, CONTEXTE_CPS, FORME_ERREUR);
      }
      // A code that converts to 0 counts as no error, and the reload goes on.
      if (s != 0) erreur("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", s);
      else charger = true;
    } else {
      uint16_t type = 0;
      debug("API = M_TypeCarte start ... ");
      s = M_TypeCarte(usLecteur, &type);
      debug("API = M_TypeCarte end type de carte : 0x%hx ... code retour : 0x%hx", type, s);
      if (s == 0) {
        if (type_famille_cps(type)) charger = true;
        else s = cps_invalide(usMode, 11);
      }
    }
    if (charger) s = recharger(usLecteur, pcCode, avec_code, usMode);
  }

  debug("ret : 0x%hx", s);
  // Family statuses, warnings included, stop here, so *pGen and the nature letter are not filled
  // for them.
  if (succes_couche(s)) {
    *pusDrapeaux |= DRAPEAU_INFO_GEN_LUE;
    debug("API = M_InfoGen start ... ");
    s = M_InfoGen(usLecteur, pGen);
    debug("API = M_InfoGen end ... code retour : 0x%hx", s);
    s = statutEtatCPS(s, usMode, pusDrapeaux, pcNature);
  }
  const Statut resultat = s != 0 ? s : attente;
  debug("controleLectureCPS end ... code retour : 0x%hx", resultat);
  return resultat;
}

Statut RemiseSousTensionCPS(const char* pcNomLecteur, uint16_t usModeAcces) {
  entree_mgc("[RemiseSousTensionCPS]");
  // Access mode 4 is handled as 3, the reader terminal.
  const uint8_t mode = static_cast<uint8_t>(usModeAcces == 4 ? 3 : usModeAcces);
  InfosLecteur infos{};
  uint16_t lecteur = 0;
  Statut s = copierBorne(infos.nom_ressource, sizeof infos.nom_ressource, pcNomLecteur);
  if (s == 0) s = lecture_Init(mode, CARTE_CPS, &infos, &lecteur);
  if (notError(s)) s = ouvrirSession(lecteur, 1);
  if (notError(s)) s = miseSousTensionCarteCPS(lecteur, mode);
  // Family statuses and MGC_ERR_PARAMETRE pass unchanged. What remains is a card-layer code,
  // converted in its error form.
  if (s != 0 && !famille_mgc(s) && s != MGC_ERR_PARAMETRE)
    s = usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_CPS, FORME_ERREUR);
  // Reached on every path, also after a failed step, when `lecteur` may still be 0.
  finExclu(lecteur);
  sortie_mgc("[RemiseSousTensionCPS]");
  return s;
}

}  // namespace carte
