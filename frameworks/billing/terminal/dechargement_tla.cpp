// The frame shared by the unloads from the portable reader terminal and its erasing
// (dechargement_tla.h). The carrier code travels in every request: it is written only through
// the code field (which every dump masks), never traced, and the request buffer is zeroed before
// it is released.
#include "dechargement_tla.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api_lecteurs.h"
#include "api_mgc.h"
#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "controles_arguments.h"
#include "gestion_cartes.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"

namespace kob::dechargement {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t CARTE_PS = 2;
constexpr uint16_t COUPLEUR_TERMINAL = 1;
constexpr uint8_t FORMAT_TEXTE = 1, CONTROLE_COUPLES = 1;
constexpr uint8_t CATEGORIE_AVEC_DONNEES = 3;
constexpr uint8_t ENTETE_DEMANDE[] = {0x01, 0x04, 0x00, 0x00};
constexpr uint8_t DEMANDE = 0x01, OCTET_7 = 0x01;
constexpr uint8_t PRODUIT_TL = 2;
constexpr uint16_t TAILLE_FIN_DIALOGUE = 4;
constexpr uint16_t REPONSE_FIN_DIALOGUE = 2;

// Room offered for the extended description, 1536 bytes. decrire_terminal reads only its first two
// 256-byte texts itself and hands the whole buffer to the serial calculation.
constexpr uint16_t TAILLE_DESCRIPTION_ETENDUE = 0x600;
constexpr std::size_t TAILLE_TEXTE_DESCRIPTION = 256;

// The maker and the model are the description's first two 256-byte texts (each kept terminated
// within its own 256 bytes); the serial is the fictitious one of the PS resource.
void decrire_terminal(Ressources* r, const std::vector<uint8_t>& description) {
  // The structure is cleared before the texts go in: the copy below takes at most 255 characters
  // and writes no terminator, so the zeros left here are what end szFabricant and szModele.
  InfoLecteurPCSC& p = r->parc;
  p = InfoLecteurPCSC{};
  const auto texte = [&](std::size_t debut, char* dest) {
    const auto* c = reinterpret_cast<const char*>(description.data() + debut);
    std::memcpy(dest, c, strnlen(c, TAILLE_TEXTE_DESCRIPTION - 1));
  };
  texte(0, p.szFabricant);
  texte(TAILLE_TEXTE_DESCRIPTION, p.szModele);
  // The serial is derived from nom_ps, so resoudre_ressources must have put the resolved resource
  // name there before calling this method.
  usCalculNumSerFictifPCSC(r->nom_ps, &p, description.data());
}

// Bounded copy of a resource name: a null source leaves dest as it was, and a longer name is cut
// at TAILLE_NOM characters. dest needs TAILLE_NOM + 1 bytes for the terminator.
void copier_nom(char* dest, const char* source) {
  if (source == nullptr) return;
  const std::size_t n = strnlen(source, TAILLE_NOM);
  std::memcpy(dest, source, n);
  dest[n] = '\0';
}

}  // namespace

// Fills r with the names, then asks the reader service which resource really stands behind the PS
// name and how it is accessed. The outcome decides mode_tl, which the later steps use to choose
// the parameter checks and the product byte of the request.
Statut resoudre_ressources(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, Ressources* r,
                           bool description_etendue) {
  copier_nom(r->nom_ps, pcNomRessourcePS);
  copier_nom(r->nom_lecteur, pcNomRessourceLecteur);
  carte::InfosLecteur infos{};
  std::vector<uint8_t> description(description_etendue ? TAILLE_DESCRIPTION_ETENDUE : 0, 0);
  uint16_t lg_description = static_cast<uint16_t>(description.size());
  // Starts non-zero so that the plain query below also runs when no extended description was asked
  // for.
  uint16_t code = 1;
  if (description_etendue) {
    code = services_lecteur().infos_lecteur(r->nom_ps, CARTE_PS, &infos, description.data(), &lg_description);
    // An emptied description marks the extended query as failed: the plain query then takes over,
    // and decrire_terminal is skipped at the end, leaving the terminal undescribed but still
    // usable.
    if (code != 0) description.clear();
  }
  if (code != 0) code = services_lecteur().infos_lecteur(r->nom_ps, CARTE_PS, &infos, nullptr, nullptr);
  uint8_t categorie = 0;
  const Statut s = usConverCodeRetourMGC(code, &categorie);
  if (s != KOB_OK) return s;
  tracer(MODULE, NIVEAU_DEBUG, "pcNomRessourcePS = %s, stInfosLecteur.nom_ressource = %s", r->nom_ps,
         infos.nom_ressource);
  // From here on nom_ps holds the name the service answered, not the one the caller gave; the card
  // read, the reader initialisation and the product lookup all use it.
  const std::size_t n = strnlen(infos.nom_ressource, TAILLE_NOM);
  std::memcpy(r->nom_ps, infos.nom_ressource, n);
  r->nom_ps[n] = '\0';
  r->mode_tl = 0;
  // Three outcomes: the TRELM access mode is refused, PC/SC is accepted only for a name holding "
  // TL " (mode_tl becomes 1), and other modes pass with mode_tl at 0. The spaces count: a name
  // that merely ends in " TL" is refused.
  if (infos.mode_acces == MODE_ACCES_PCSC_TRELM) return KOB_ERR_PAS_TERMINAL;
  if (infos.mode_acces == MODE_ACCES_PCSC) {
    if (std::strstr(r->nom_ps, " TL ") == nullptr) return KOB_ERR_PAS_TERMINAL;
    r->mode_tl = 1;
    if (!description.empty()) decrire_terminal(r, description);
  }
  return KOB_OK;
}

namespace {
// Returns a reference to the one stored function pointer, so that remplacer_lecture_cps can assign
// through it and lire_cps picks up the change at its next call.
LectureCPS& lecture_cps() {
  static LectureCPS lecture = &MGC_LireCPS;
  return lecture;
}
}  // namespace

namespace essai {
// A null argument puts MGC_LireCPS back. The replacement holds for the whole process until then.
void remplacer_lecture_cps(LectureCPS lecture) { lecture_cps() = lecture != nullptr ? lecture : &MGC_LireCPS; }
}  // namespace essai

// Reads the card only for its status: the data returned is not used, and the handle is given back
// at once.
Statut lire_cps(const Ressources& r, const char* pcCodePorteur) {
  void* donnees = nullptr;
  uint64_t taille = 0, handle = 0;
  const uint16_t code = lecture_cps()(r.nom_ps, pcCodePorteur, FORMAT_TEXTE, CONTROLE_COUPLES, &donnees, &taille, &handle);
  tracer(MODULE, NIVEAU_DEBUG, "Appel MGC_LireCPS, cr=0x%04X", code);
  // Released before the code is examined, so that a read which fails yet hands out a handle does
  // not keep the resource.
  if (handle != 0) MGC_LibererRessource(handle);
  uint8_t categorie = 0;
  const Statut s = usConverCodeRetourMGC(code, &categorie);
  // A code of this category counts as a successful read even though its converted status may not
  // be KOB_OK.
  return categorie == CATEGORIE_AVEC_DONNEES ? KOB_OK : s;
}

// Checks made before the reader is initialised. The identifier is checked only on request, and it
// must then have the exact length; construire_demande itself would accept a shorter one and pad
// it.
Statut controler_parametres(const Ressources& r, const char* pcLibelle, const char* pcIdentifiant,
                            bool compter_identifiant) {
  if (r.mode_tl != 0) {
    // The PS name is the buffer's, so always given; only its length can be wrong.
    if (strnlen(r.nom_ps, TAILLE_NOM + 1) > TAILLE_NOM) return KOB_ERR_ARGUMENT;
  } else if (const Statut s = usLECControleTrelmEtParametres(r.nom_ps, r.nom_lecteur, pcLibelle); s != KOB_OK) {
    return s;
  }
  // Scanning one character beyond the limit is what tells a text that is too long from one of the
  // right length: the first counts as TAILLE_IDENTIFIANT + 1 and is refused.
  if (compter_identifiant &&
      (pcIdentifiant == nullptr || strnlen(pcIdentifiant, TAILLE_IDENTIFIANT + 1) != TAILLE_IDENTIFIANT)) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNumFact doit faire %u caracteres", static_cast<unsigned>(TAILLE_IDENTIFIANT));
    return KOB_ERR_ARGUMENT;
  }
  return KOB_OK;
}

Statut initialiser_lecteur(const Ressources& r, uint16_t* pusLecteur) {
  const carte::EtatMGC& mgc = carte::etat_mgc();
  return L_Init(r.nom_ps, COUPLEUR_TERMINAL, mgc.tempoExcluOT, mgc.repetitionExcluOT, pusLecteur);
}

// The size computed for the function can only enlarge the buffer: 0, or anything below
// TAILLE_DEMANDE, is raised to TAILLE_DEMANDE, the minimum construire_demande insists on.
Statut allouer_demande(uint8_t ucFonction, std::unique_ptr<chargement::Tampon>* message) {
  uint16_t taille = 0;
  usLECCalculerTailleMsgIn(ucFonction, &taille);
  *message = std::make_unique<chargement::Tampon>(std::max(taille, TAILLE_DEMANDE));
  return (*message)->ok() ? KOB_OK : KOB_ERR_MEMOIRE;
}

// Lays the request out at fixed places: header in bytes 0 to 3, nature in 4, request mark in 5,
// product in 6, a constant in 7, the reader context from 8, then the carrier code and the
// identifier at their own positions. The size returned is TAILLE_DEMANDE, even if the buffer is
// larger.
Statut construire_demande(const chargement::Liaison& l, const Ressources& r, uint8_t ucNature,
                          const char* pcCodePorteur, const char* pcIdentifiant, chargement::Tampon& message,
                          uint16_t* pusTaille) {
  if (message.size() < TAILLE_DEMANDE) return KOB_ERR_MEMOIRE;
  uint8_t* m = message.data();
  std::memcpy(m, ENTETE_DEMANDE, sizeof ENTETE_DEMANDE);
  m[4] = ucNature;
  m[5] = DEMANDE;
  uint8_t produit = 0;
  // A failed product lookup does not stop the request: the byte is sent as 0.
  if (r.mode_tl != 0)
    produit = PRODUIT_TL;
  else if (usGTGetPAD(r.nom_ps, &produit) != KOB_OK)
    produit = 0;
  m[6] = produit;
  m[7] = OCTET_7;
  uint16_t position = 8;
  if (const Statut s = usLECInsereCtxMsgIn(l.session, m, &position, l.lecteur, 0); s != KOB_OK) return s;
  if (const Statut s = usLECCtrlEtMajCodePS(m + POSITION_CODE, pcCodePorteur); s != KOB_OK) return s;
  // The identifier field is filled with spaces first, so a short identifier is padded on the right
  // and a null one leaves the field blank. No terminator is written.
  std::memset(m + POSITION_IDENTIFIANT, ' ', TAILLE_IDENTIFIANT);
  if (pcIdentifiant != nullptr)
    std::memcpy(m + POSITION_IDENTIFIANT, pcIdentifiant, strnlen(pcIdentifiant, TAILLE_IDENTIFIANT));
  *pusTaille = TAILLE_DEMANDE;
  return KOB_OK;
}

// One request and its answer. KOB_OK with *pbDonnees false means the terminal has nothing to
// unload; the caller may read *reponse as data only when the flag is true. The answer buffer then
// belongs to the caller.
Statut demander(const chargement::Liaison& l, const Ressources& r, uint8_t ucFonction, uint8_t ucNature,
                const char* pcCodePorteur, const char* pcIdentifiant, std::unique_ptr<chargement::Tampon>* reponse,
                uint16_t* pusRecu, bool* pbDonnees) {
  *pbDonnees = false;
  *pusRecu = 0;
  std::unique_ptr<chargement::Tampon> message;
  if (const Statut s = allouer_demande(ucFonction, &message); s != KOB_OK) return s;
  uint16_t taille = 0;
  if (const Statut s = construire_demande(l, r, ucNature, pcCodePorteur, pcIdentifiant, *message, &taille);
      s != KOB_OK)
    return s;
  if (const Statut s = chargement::allouer_reponse(ucFonction, reponse); s != KOB_OK) return s;
  if (const Statut s = chargement::echanger(l, message->data(), taille, **reponse, pusRecu); s != KOB_OK) return s;
  // Must come before the status and code bytes are read, since the answer may be shorter than
  // expected.
  if (const Statut s = usLECVerifLongueurMessageLecteur(ucFonction, *pusRecu); s != KOB_OK) return s;
  const uint8_t* a = (*reponse)->data();
  // The terminal's reason is added to the base status: reason 0x22 gives 0xF022, which
  // usLECDechargerPatients recognises to try the logical mode.
  if (a[0] == STATUT_ERREUR) return static_cast<Statut>(KOB_ERR_LECTEUR + a[1]);
  // The context is written back before the code is examined, so it is also kept when there is
  // nothing to unload. A failure here is reported only when the answer announces data.
  const Statut contexte = usLECEcritContexte(l.session, a, *pusRecu, POSITION_CONTEXTE_REPONSE, l.lecteur);
  if (a[0] == STATUT_SUCCES && a[1] == CODE_RIEN) return KOB_OK;
  if (a[0] != STATUT_SUCCES || a[1] != CODE_DONNEES) return static_cast<Statut>(KOB_ERR_LECTEUR + a[1]);
  *pbDonnees = contexte == KOB_OK;
  return contexte;
}

// Judges a record answer by its first two bytes; the callers check the record's own content. With
// code_max at 1, a success with code 0 or 1 passes and code 2 gives KOB_ERR_REPONSE_LECTEUR.
Statut controler_enregistrement(const chargement::Liaison& l, const uint8_t* a, uint16_t recu, uint16_t minimum,
                                uint8_t code_max) {
  // The second test keeps a[1] readable even for a caller whose minimum is under 2.
  if (recu < minimum || recu < 2) return KOB_ERR_REPONSE_LECTEUR;
  if (a[0] == STATUT_ERREUR) {
    usLECEcritContexte(l.session, a, recu, POSITION_CONTEXTE_REPONSE, l.lecteur);
    return static_cast<Statut>(KOB_ERR_LECTEUR + a[1]);
  }
  return a[0] == STATUT_SUCCES && a[1] <= code_max ? KOB_OK : KOB_ERR_REPONSE_LECTEUR;
}

// Closes the dialogue whether the record loop succeeded or not, so the loop's status is passed in
// rather than returned early. A loop failure takes precedence over whatever the closing exchange
// gives.
Statut fin_dialogue(const chargement::Liaison& l, Statut boucle) {
  uint8_t message[TAILLE_FIN_DIALOGUE] = {};
  uint16_t taille = 0;
  // The last argument tells the terminal how the loop ended: the message is 01 04 00 02 after a
  // success and 01 04 00 01 after a failure.
  usLECMefMsgFinDialogue(message, &taille, boucle != KOB_OK ? 1 : 0);
  chargement::Tampon reponse(REPONSE_FIN_DIALOGUE + TAILLE_CONTEXTE_LECTEUR + 3);
  if (!reponse.ok()) return boucle != KOB_OK ? boucle : KOB_ERR_MEMOIRE;
  uint16_t recu = 0;
  Statut fin = chargement::echanger(l, message, taille, reponse, &recu);
  if (fin == KOB_OK) {
    if (recu >= REPONSE_FIN_DIALOGUE) {
      usLECEcritContexte(l.session, reponse.data(), recu, POSITION_CONTEXTE_REPONSE, l.lecteur);
      fin = static_cast<Statut>(KOB_ERR_LECTEUR + reponse.data()[1]);
    } else {
      // A single byte is accepted as the acknowledgement; an empty answer is an error.
      fin = recu == 1 ? KOB_OK : KOB_ERR_REPONSE_LECTEUR;
    }
  }
  return boucle != KOB_OK ? boucle : fin;
}

// Cuts the output down to what was written, fin being the block index and the offset just after
// the last byte. With three blocks, index 1 and offset 40 leave two blocks, the second 40 bytes
// long; index 1 and offset 0 free block 1 and leave one.
void rogner_sortie(ZData* z, PositionZData fin) {
  if (z == nullptr || z->TZData == nullptr || z->TTailleZone == nullptr || z->sNbZData <= 0) return;
  if (fin.szPosDansMatrice == 0) {
    // Nothing was written in this block, so it is freed and its entry cleared: the caller must not
    // be given a pointer to released memory.
    if (fin.usIndiceMatrice < z->sNbZData && z->TZData[fin.usIndiceMatrice] != nullptr) {
      liberer(z->TZData[fin.usIndiceMatrice]);
      z->TZData[fin.usIndiceMatrice] = nullptr;
      z->TTailleZone[fin.usIndiceMatrice] = 0;
    }
    // The minimum keeps an index past the end from raising the number of blocks.
    z->sNbZData = static_cast<int16_t>(std::min<int>(fin.usIndiceMatrice, z->sNbZData));
  } else if (fin.usIndiceMatrice < z->sNbZData) {
    z->sNbZData = static_cast<int16_t>(fin.usIndiceMatrice + 1);
    z->TTailleZone[fin.usIndiceMatrice] = fin.szPosDansMatrice;
  }
}

namespace {

// The entry steps around `corps`: the resources, the output arguments (reset on a failure once
// checked), `controle_entree` after them, the CPS card read.
template <class ControleEntree, class Corps>
uint16_t entree(const char* nom, const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                const char* pcCodePorteur, int16_t* psNbZDataOut, uint8_t** TZDataOut, uint64_t* TTailleZoneOut,
                bool description_etendue, ControleEntree&& controle_entree, Corps&& corps) {
  // Guards the reset below: until the output arguments have been checked, they may be null and
  // must not be written through.
  bool sorties_controlees = false;
  return operation(
      nom,
      [&] {
        if (sorties_controlees) usIARAZParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut);
      },
      [&]() -> Statut {
        Ressources r;
        if (const Statut s = resoudre_ressources(pcNomRessourcePS, pcNomRessourceLecteur, &r, description_etendue);
            s != KOB_OK)
          return s;
        if (const Statut s = usIAControleParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut); s != KOB_OK)
          return s;
        sorties_controlees = true;
        // Runs before the card is read, so unusable input blocks are refused without the card
        // being accessed.
        if (const Statut s = controle_entree(); s != KOB_OK) return s;
        if (const Statut s = lire_cps(r, pcCodePorteur); s != KOB_OK) return s;
        // The arrays are the caller's own, but the count is a copy, which is why it is written
        // back after the body, whatever its status.
        ZData sortie{*psNbZDataOut, TZDataOut, TTailleZoneOut};
        const Statut s = corps(r, &sortie);
        *psNbZDataOut = sortie.sNbZData;
        return s;
      });
}

}  // namespace

uint16_t entree_dechargement(const char* nom, const char* pcNomRessourcePS,
                             const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                             const char* pcNumFact, int16_t* psNbZDataOut, uint8_t** TZDataOut,
                             uint64_t* TTailleZoneOut, CorpsDechargement corps, bool description_etendue) {
  return entree(
      nom, pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, psNbZDataOut, TZDataOut, TTailleZoneOut,
      description_etendue, [] { return KOB_OK; },
      [&](const Ressources& r, ZData* sortie) { return corps(r, pcCodePorteur, pcNumFact, sortie); });
}

// Same steps as entree_dechargement, with input blocks checked before the card read and the
// extended description always requested.
uint16_t entree_dechargement_avec_entree(const char* nom, const char* pcNomRessourcePS,
                                         const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                                         const char* pcNumFact, int16_t sNbZDataIn, uint8_t** TZDataIn,
                                         uint64_t* TTailleZoneIn, int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                         uint64_t* TTailleZoneOut, CorpsDechargementEntree corps) {
  return entree(
      nom, pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, psNbZDataOut, TZDataOut, TTailleZoneOut, true,
      [&] { return usIAControleParametresEntreeMulti(sNbZDataIn, TZDataIn, TTailleZoneIn); },
      [&](const Ressources& r, ZData* sortie) -> Statut {
        // The input block is the scripts' "ZoneEntree" for the whole session layer.
        ZoneScript zone;
        // Only the first input block is registered; the check passed to entree has already run on
        // the arrays by now.
        if (const Statut s = zone.enregistrer(TZDataIn[0], TTailleZoneIn[0], 1, "ZoneEntree"); s != KOB_OK)
          return s;
        const Statut s =
            corps(r, pcCodePorteur, pcNumFact, ZData{sNbZDataIn, TZDataIn, TTailleZoneIn}, zone.numero(), sortie);
        // Released explicitly so that its status can be returned, but only when the body
        // succeeded; otherwise the body's error is kept.
        const Statut l = zone.liberer();
        return s != KOB_OK ? s : l;
      });
}

}  // namespace kob::dechargement
