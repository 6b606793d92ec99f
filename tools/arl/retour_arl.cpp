// Writing acknowledgement returns from the norm's entities and a formatted batch (retour_arl.h).
#include "retour_arl.h"

#include <map>

#include "installation_norme.h"
#include "norme.h"

namespace arl {

namespace {

// Builds the text of an acknowledgement return from three inputs: the entity layouts of the norm,
// the data of a formatted batch, and the outcomes asked for. lire_entites turns the norm's tables
// into levels with field positions and refuses layouts that do not fit; ecrire_retour relies on
// those checks and does not repeat them. lire_lot cuts the batch zone into records, and the order
// of its invoices gives the ranks that lire_issue parses and ecrire_retour resolves. Text is
// produced by entite, which places values by slot number. Bad input ends in an Erreur.
constexpr unsigned NIVEAU_AUTRE = 0x7F;
constexpr unsigned TAILLE_ENTETE = 5;
constexpr unsigned POSITION_REFERENCE = 61;
constexpr unsigned NB_SLOTS = 10;
constexpr unsigned TAILLE_SLOT = 80;
constexpr std::size_t LG_B2 = 128;
constexpr std::size_t POS_COMPLEMENT = 35;

// The column is found by name through the table's layout, so callers do not depend on the order of
// columns.
unsigned valeur(const tablekob::Ligne& l, uint16_t table, const char* champ) {
  return static_cast<unsigned>(l.at(tablekob::rang_champ(*tablekob::disposition(table), champ)).entier);
}

// Pads on the left: 31 gives "031". A longer number is kept whole, and would then lengthen the
// entity it heads.
std::string trois_chiffres(unsigned id) {
  std::string t = std::to_string(id);
  return std::string(3 - std::min<std::size_t>(3, t.size()), '0') + t;
}

// The opening or closing entity: its header, blanks, the values of its slots at the places the
// norm gives, and below level 1 the end character last.
std::string entite(unsigned id, unsigned lg, bool fin, const std::vector<Champ>& champs,
                   const std::map<unsigned, std::string>& valeurs) {
  std::string e(lg, ' ');
  e.replace(0, TAILLE_ENTETE, trois_chiffres(id) + "00");
  for (const Champ& c : champs) {
    // A field whose slot has no value here stays blank.
    const auto v = valeurs.find(c.slot);
    if (v == valeurs.end()) continue;
    std::string t = v->second;
    // Padded or cut to the field's exact width, so that the replacement keeps the entity's length
    // and the places of the fields after it.
    t.resize(c.longueur, ' ');
    e.replace(c.position, c.longueur, t);
  }
  if (fin) e[lg - 1] = '@';
  return e;
}

}  // namespace

Entites lire_entites(const std::string& dossier_norme) {
  tablekob::Norme n;
  try {
    n = tablekob::lire_norme(dossier_norme);
  } catch (const tablekob::Erreur& e) {
    throw Erreur(std::string("norm: ") + e.what());
  }
  const auto& t400 = n.tables[400];
  const auto& t401 = n.tables[401];
  // The fields of an entity: its run of table 401, behind the runs of the rows before it.
  const auto champs = [&](unsigned id) {
    // Table 400 gives only a number of fields per row, so the start of a run is the sum of the
    // counts before it: after rows of 2 and 3 fields, the third row's run begins at index 5 of
    // table 401.
    std::size_t premier = 0;
    for (const tablekob::Ligne& l : t400) {
      const unsigned nb = valeur(l, 400, "ucNbChampEntite");
      if (valeur(l, 400, "usIdEntite") == id) {
        std::vector<Champ> c;
        for (std::size_t k = premier; k < premier + nb; ++k) {
          if (k >= t401.size()) throw Erreur("table 400: the fields of " + std::to_string(id) + " run past table 401");
          c.push_back({valeur(t401[k], 401, "ucAvance"), valeur(t401[k], 401, "ucLgChamp"),
                       valeur(t401[k], 401, "ucIndSortie")});
        }
        return c;
      }
      premier += nb;
    }
    // An entity absent from table 400 simply has no fields.
    return std::vector<Champ>{};
  };
  Entites e;
  bool trouve[4] = {};
  bool autre = false;
  for (const tablekob::Ligne& l : n.tables[402]) {
    const unsigned niveau = valeur(l, 402, "ucNiveauEntite");
    Niveau v{valeur(l, 402, "usIdEntite"), valeur(l, 402, "ucLgEntite"), valeur(l, 402, "usIdEntiteFin"),
             valeur(l, 402, "ucLgEntiteFin"), {}};
    // Only the opening entity carries fields; closing ones are written with header and blanks.
    v.champs = champs(v.ouverture);
    // The first row of a level is the one the translation takes.
    if (niveau >= 1 && niveau <= 4 && !trouve[niveau - 1]) {
      e.niveaux[niveau - 1] = v;
      trouve[niveau - 1] = true;
    } else if (niveau == NIVEAU_AUTRE && !autre) {
      e.autre = v;
      autre = true;
    }
  }
  for (unsigned i = 0; i < 4; ++i) {
    if (!trouve[i]) throw Erreur("table 402: no entity of level " + std::to_string(i + 1));
    const Niveau& v = e.niveaux[i];
    const unsigned fin = i == 0 ? 0 : 1;  // the room of the end character
    // An opening entity needs at least one byte beyond its header. A closing one may be the bare
    // header at level 1, but needs a sixth byte below it for the end character.
    if (v.lg_ouverture <= TAILLE_ENTETE || v.lg_fermeture < TAILLE_ENTETE + fin)
      throw Erreur("table 402: entities of level " + std::to_string(i + 1) + " too short");
    // These bounds keep entite's replacements inside the entity. At level 2 with a length of 20, a
    // field at 10 may take 9 bytes, since byte 19 belongs to the end character.
    for (const Champ& c : v.champs)
      if (c.slot < 1 || c.slot > NB_SLOTS || c.longueur > TAILLE_SLOT || c.position < TAILLE_ENTETE ||
          c.position + c.longueur > v.lg_ouverture - fin)
        throw Erreur("table 401: a field of entity " + std::to_string(v.ouverture) + " out of its place");
  }
  if (e.niveaux[0].lg_ouverture < POSITION_REFERENCE + 3)
    throw Erreur("table 402: the message entity cannot hold its reference");
  // A message of another reference is skipped up to the entity 999.
  if (e.niveaux[0].fermeture != 999) throw Erreur("table 402: the message does not close on 999");
  // Room for the header and the end character is enough, as this entity is written without fields.
  if (!autre || e.autre.lg_ouverture < TAILLE_ENTETE + 1)
    throw Erreur("table 402: no entity for the messages of another reference");
  return e;
}

Lot lire_lot(const Octets& zone) {
  const auto groupes = kob::norme::groupes(zone);
  Lot lot;
  const Octets* enr = nullptr;
  // Group 91 is looked up last, so it wins if the zone holds both.
  for (uint16_t id : {11, 91}) {
    const auto g = groupes.find({id, 1});
    if (g != groupes.end() && !g->second.empty()) {
      enr = &g->second[0];
      lot.fse = id == 11;
    }
  }
  if (enr == nullptr) throw Erreur("the batch zone holds no group 11 or 91");
  // Whole records of 128 bytes guarantee that the fixed offsets read below stay inside the zone.
  if (enr->empty() || enr->size() % LG_B2 != 0) throw Erreur("the batch's records are not whole");
  const auto texte = [&](std::size_t o, std::size_t n) {
    return std::string(enr->begin() + static_cast<long>(o), enr->begin() + static_cast<long>(o + n));
  };
  for (std::size_t o = 0; o < enr->size(); o += LG_B2) {
    const char type = static_cast<char>((*enr)[o]), complement = static_cast<char>((*enr)[o + POS_COMPLEMENT]);
    // The header record: the professional's number at 1; an invoice's record 1A: its number at
    // 11, its date at 20.
    if (type == '0' && lot.professionnel.empty()) lot.professionnel = texte(o + 1, 9);
    if (type == '1' && complement == 'A') lot.factures.push_back({texte(o + 11, 9), texte(o + 20, 6)});
  }
  if (lot.professionnel.empty()) throw Erreur("the batch has no header record");
  if (lot.factures.empty()) throw Erreur("the batch holds no invoice");
  return lot;
}

Issue lire_issue(const std::string& t) {
  Issue i;
  if (t == "accepte") return i;
  const std::size_t a = t.find(':');
  const std::string sorte = t.substr(0, a);
  if (a == std::string::npos || (sorte != "lot" && sorte != "facture"))
    throw Erreur("outcome \"" + t + "\": accepte, lot:CODE or facture:CODE[:RANK]");
  const std::size_t b = t.find(':', a + 1);
  i.sorte = sorte == "lot" ? Issue::LOT_REJETE : Issue::FACTURE_REJETEE;
  // In "facture:AB:2" the colons are at 7 and 10, so the code is the 2 characters from 8.
  i.code = t.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (i.code.empty() || i.code.size() > 10) throw Erreur("a code of 1 to 10 characters");
  if (b != std::string::npos) {
    if (i.sorte != Issue::FACTURE_REJETEE) throw Erreur("a rank names an invoice");
    try {
      // std::stoul throws when there is no number or it is too large. Whether the rank exists is
      // checked in ecrire_retour, where the batch is known.
      i.rang = static_cast<unsigned>(std::stoul(t.substr(b + 1)));
    } catch (const std::exception&) {
      throw Erreur("bad invoice rank in \"" + t + "\"");
    }
  }
  return i;
}

std::string ecrire_retour(const Entites& e, const Lot& lot, const Demande& d) {
  // "@" ends an entity below level 1, so a value holding it would look like an early end.
  const auto sans_fin = [](const std::string& v, const char* quoi) {
    if (v.find('@') != std::string::npos) throw Erreur(std::string(quoi) + " may not hold \"@\"");
  };
  if (d.reference.size() != 3) throw Erreur("a reference of 3 characters");
  if (d.numero_lot.empty() || d.numero_lot.size() > 3) throw Erreur("a batch number of 1 to 3 characters");
  if (d.date.size() != 6 || d.date_lot.size() != 6) throw Erreur("dates of 6 characters DDMMYY");
  sans_fin(d.destinataire, "the destination");
  sans_fin(d.numero_lot, "the batch number");
  sans_fin(d.date_lot, "the batch date");
  if (d.issues.empty()) throw Erreur("no outcome");

  const Niveau& n1 = e.niveaux[0];
  const Niveau& n2 = e.niveaux[1];
  const Niveau& n3 = e.niveaux[2];
  const Niveau& n4 = e.niveaux[3];
  // The emitter of the batch: a kind character, then the professional's number in 14 characters.
  std::string emetteur = lot.professionnel;
  // A number of 9 characters gets 5 zeros in front; the kind character added below makes 15.
  emetteur.insert(0, 14 - std::min<std::size_t>(14, emetteur.size()), '0');
  std::string message = entite(n1.ouverture, n1.lg_ouverture, false, n1.champs,
                               {{2, d.date}, {4, "1" + emetteur}});
  // Written after the fields because the reference has a fixed place, not a slot; its checked
  // length of 3 keeps the message's length unchanged.
  message.replace(POSITION_REFERENCE, 3, d.reference);
  if (d.reference != "930") {
    // Another message: entities of its own up to the closing one.
    for (int i = 0; i < 2; ++i) message += entite(e.autre.ouverture, e.autre.lg_ouverture, true, {}, {});
  } else {
    message += entite(n2.ouverture, n2.lg_ouverture, true, n2.champs, {{5, d.destinataire}});
    // "7" becomes "007"; the length check above keeps the subtraction from wrapping.
    const std::string numero = std::string(3 - d.numero_lot.size(), '0') + d.numero_lot;
    for (const Issue& i : d.issues) {
      std::string texte = "LOT ACCEPTE";
      if (i.sorte == Issue::LOT_REJETE) texte = "LOT REJETE";
      if (i.sorte == Issue::FACTURE_REJETEE) {
        // Ranks count from 1, so rank 1 is factures[0], and 0 is refused before the subtraction.
        if (i.rang < 1 || i.rang > lot.factures.size())
          throw Erreur("the batch has no invoice of rank " + std::to_string(i.rang));
        // The invoice rejected opens the text, up to a blank.
        texte = lot.factures[i.rang - 1].numero + " FACTURE REJETEE";
      }
      sans_fin(i.code, "a code");
      message += entite(n3.ouverture, n3.lg_ouverture, true, n3.champs, {{6, numero}, {7, d.date_lot}});
      // An accepted batch has an empty code, which leaves the field of slot 9 blank.
      message += entite(n4.ouverture, n4.lg_ouverture, true, n4.champs, {{8, " "}, {9, i.code}, {10, texte}});
      message += entite(n3.fermeture, n3.lg_fermeture, true, {}, {});
    }
    message += entite(n2.fermeture, n2.lg_fermeture, true, {}, {});
  }
  // Level 1 has no end character, at its opening or its closing.
  message += entite(n1.fermeture, n1.lg_fermeture, false, {}, {});
  std::string retour;
  // Messages are identical copies; a count of 0 gives an empty return.
  for (unsigned m = 0; m < d.messages; ++m) retour += message;
  return retour;
}

}  // namespace arl
