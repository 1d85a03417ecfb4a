#!/usr/bin/env python3
"""Writes the default report templates of the Report folder.

Run from this folder after changing a layout; the .fr3 files are committed next to it.
"""

PX = 3.77953


def esc(v):
    v = str(v)
    return (v.replace('&', '&#38;').replace('<', '&#60;').replace('>', '&#62;').replace('"', '&#34;')
            .replace('\r', '&#13;').replace('\n', '&#10;').replace('\t', '&#9;'))


def num(v):
    if isinstance(v, str):
        return v
    s = ('%.5f' % v).rstrip('0').rstrip('.')
    return '0' if s == '-0' else s


class Node:
    def __init__(self, tag, attrs, children=()):
        self.tag, self.attrs, self.children = tag, attrs, list(children)

    def write(self, depth=0):
        pad = '  ' * depth
        a = ''.join(' %s="%s"' % (k, esc(num(v))) for k, v in self.attrs)
        if not self.children:
            return '%s<%s%s/>\n' % (pad, self.tag, a)
        inner = ''.join(c.write(depth + 1) for c in self.children)
        return '%s<%s%s>\n%s%s</%s>\n' % (pad, self.tag, a, inner, pad, self.tag)


_count = {}


def name(prefix):
    _count[prefix] = _count.get(prefix, 0) + 1
    return '%s%d' % (prefix, _count[prefix])


def memo(l, t, w, h, text, frame=0, align=None, valign='vaCenter', size=None, bold=False, fmt=None, font=None,
         stretch=None, wrap=True, color=None, fill=None, sys=False, nm=None):
    attrs = [('Name', nm or name('Memo')), ('Left', l), ('Top', t), ('Width', w), ('Height', h)]
    if fmt == 'money':
        attrs += [('DisplayFormat.FormatStr', '%2.2n'), ('DisplayFormat.Kind', 'fkNumeric')]
    elif fmt == 'date':
        attrs += [('DisplayFormat.FormatStr', 'yyyy-mm-dd'), ('DisplayFormat.Kind', 'fkDateTime')]
    elif fmt == 'num':
        attrs += [('DisplayFormat.FormatStr', '%g'), ('DisplayFormat.Kind', 'fkNumeric')]
    if fill is not None:
        attrs += [('Fill.BackColor', fill)]
    if size or bold or font or color is not None:
        attrs += [('Font.Charset', 134), ('Font.Color', color if color is not None else 0),
                  ('Font.Height', -(size or 13)), ('Font.Name', font or '宋体'), ('Font.Style', 1 if bold else 0)]
    if frame:
        attrs += [('Frame.Typ', frame)]
    if align:
        attrs += [('HAlign', align)]
    if size or bold or font or color is not None:
        attrs += [('ParentFont', 'False')]
    if stretch:
        attrs += [('StretchMode', stretch)]
    if valign != 'vaTop':
        attrs += [('VAlign', valign)]
    if not wrap:
        attrs += [('WordWrap', 'False')]
    attrs += [('Text', text)]
    return Node('TfrxSysMemoView' if sys else 'TfrxMemoView', attrs)


def barcode(l, t, w, h, expr, bar_type='bcCode128', zoom=1, align='haCenter', show_text=False, nm=None):
    attrs = [('Name', nm or name('BarCode')), ('Left', l), ('Top', t), ('Width', w), ('Height', h),
             ('BarType', bar_type), ('Expression', expr), ('HAlign', align), ('Rotation', 0),
             ('ShowText', 'True' if show_text else 'False'), ('Zoom', zoom), ('Text', '12345678')]
    return Node('TfrxBarCodeView', attrs)


def line(l, t, w, h, width=1):
    return Node('TfrxLineView', [('Name', name('Line')), ('Left', l), ('Top', t), ('Width', w), ('Height', h),
                                 ('Frame.Typ', 4), ('Frame.Width', width)])


def band(tag, nm, top, height, width, children, **extra):
    attrs = [('Name', nm), ('Height', height), ('Left', 0), ('Top', top), ('Width', width)]
    for k, v in extra.items():
        attrs.append((k, v))
    return Node(tag, attrs, children)


def report(datasets, page_attrs, bands):
    ds = Node('Datasets', [], [Node('item', [('DataSet', d), ('DataSetName', d)]) for d in datasets])
    data = Node('TfrxDataPage', [('Name', 'Data'), ('Height', 1000), ('Left', 0), ('Top', 0), ('Width', 1000)])
    page = Node('TfrxReportPage', [('Name', 'Page1')] + page_attrs + [
        ('Font.Charset', 134), ('Font.Color', 0), ('Font.Height', -13), ('Font.Name', '宋体'), ('Font.Style', 0)], bands)
    root = Node('TfrxReport', [('Version', '6.9.3'), ('DotMatrixReport', 'False'),
                               ('PreviewOptions.Buttons', 4095), ('PreviewOptions.Zoom', 1),
                               ('PrintOptions.Printer', '默认'), ('ReportOptions.CreateDate', '45292'),
                               ('ReportOptions.Description.Text', ''), ('ScriptLanguage', 'PascalScript'),
                               ('ScriptText.Text', 'begin\r\n\r\nend.')], [ds, data, page])
    return '<?xml version="1.0" encoding="utf-8" standalone="no"?>\n' + root.write()


def portrait(margin=10):
    return [('PaperWidth', 210), ('PaperHeight', 297), ('PaperSize', 9), ('LeftMargin', margin),
            ('RightMargin', margin), ('TopMargin', margin), ('BottomMargin', margin)]


def landscape():
    return [('Orientation', 'poLandscape'), ('PaperWidth', 297), ('PaperHeight', 210), ('PaperSize', 9),
            ('LeftMargin', 10), ('RightMargin', 10), ('TopMargin', 10), ('BottomMargin', 10)]


W_P = (210 - 20) * PX
W_L = (297 - 20) * PX
RED = 255
F = lambda ds, f: '[%s."%s"]' % (ds, f)


def company_header(W, title, y=0):
    return [
        memo(0, y, W, 34, '[CompanyName]', align='haCenter', size=24, bold=True, font='黑体'),
        memo(0, y + 34, W, 18, '地址：[CAddress]    电话：[CTel]', align='haCenter', size=12),
        line(0, y + 55, W, 0, 2),
        memo(0, y + 60, W, 32, title, align='haCenter', size=22, bold=True, font='黑体'),
    ]


def grid_row(y, h, cells, ds):
    """cells: (width, label-or-None, field-or-text, fmt)"""
    out, x = [], 0
    for w, text, fmt, is_label in cells:
        if is_label:
            out.append(memo(x, y, w, h, text, frame=15, align='haCenter', fill=15790320, bold=True, size=13))
        else:
            out.append(memo(x, y, w, h, text, frame=15, fmt=fmt, align='haRight' if fmt == 'money' else None))
        x += w
    return out


def L(w, t):
    return (w, t, None, True)


def V(w, t, fmt=None):
    return (w, t, fmt, False)


def waybill(rebate=False):
    W = W_P
    O = lambda f: F('Order', f)
    title = company_header(W, '货 物 托 运 单') + [
        barcode(W - 220, 58, 220, 36, '<Order."运单号">', zoom=1.5, align='haRight'),
        memo(0, 96, 360, 22, '运单号：' + O('运单号'), size=15, bold=True, color=RED),
        memo(360, 96, W - 360, 22, '接单日期：[Order."接单日期" #dyyyy-mm-dd]', align='haRight', size=13),
    ]
    # Parties and route: label 78, values fill the rest.
    rows = []
    y, h = 0, 24
    c = [78, 161.37, 78, 161.37, 78, W - 78 * 3 - 161.37 * 2]
    rows += grid_row(y, h, [L(c[0], '起运站'), V(c[1], O('起运站')), L(c[2], '目的网点'), V(c[3], O('目的网点')),
                            L(c[4], '开单日期'), V(c[5], '[Order."开单日期" #dyyyy-mm-dd]')], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '发货方'), V(W - 78 * 2 - 170, O('发货方')), L(78, '手机'), V(170, O('发货人手机'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '发货地址'), V(W - 78, O('发货方地址'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '收货方'), V(W - 78 * 2 - 170, O('收货方')), L(78, '手机'), V(170, O('收货人手机'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '收货地址'), V(W - 78, O('收货方地址'))], 'Order'); y += h
    master_h = y + 8

    cols = [(40, '序号', '[Line#]', None, 'haCenter'), (110, '货物名称', F('OrderItem', '货物名称'), None, None),
            (50, '包装', F('OrderItem', '包装'), None, 'haCenter'), (40, '件数', F('OrderItem', '件数'), None, 'haRight'),
            (50, '重量', F('OrderItem', '重量'), 'num', 'haRight'), (48.11, '体积', F('OrderItem', '体积'), 'num', 'haRight')]
    money_w = (W - sum(c[0] for c in cols)) / 6
    for f in ['运费', '提货费', '送货费', '其它费', '保险费', '货物保价']:
        cols.append((money_w, '保价' if f == '货物保价' else f, F('OrderItem', f), 'money', 'haRight'))
    head, det, foot, x = [], [], [], 0
    for w, label, text, fmt, align in cols:
        head.append(memo(x, 0, w, 24, label, frame=15, align='haCenter', fill=15790320, bold=True))
        det.append(memo(x, 0, w, 22, text, frame=15, fmt=fmt, align=align))
        x += w
    # Footer: totals under the quantity and money columns.
    x = 0
    for i, (w, label, text, fmt, align) in enumerate(cols):
        if i == 0:
            foot.append(memo(0, 0, sum(c[0] for c in cols[:3]), 22, '合  计', frame=15, align='haCenter', bold=True))
        elif i in (1, 2):
            pass
        else:
            field = text[text.index('.') + 1:-1]
            t = '[SUM(<OrderItem.%s>,DetailData1)]' % field
            foot.append(memo(x, 0, w, 22, t, frame=15, fmt=fmt or 'num', align='haRight', sys=True, bold=True))
        x += w

    # Money, terms, copies, delivery, remark and signatures.
    s, y, h = [], 0, 24
    a = [78, 160, 78, 160, 78, W - 78 * 3 - 160 * 2]
    s += grid_row(y, h, [L(a[0], '总金额'), V(a[1], O('总金额'), 'money'), L(a[2], '付款方式'), V(a[3], O('付款方式')),
                         L(a[4], '送货方式'), V(a[5], O('送货方式'))], 'Order'); y += h
    b = [78, 100.53, 78, 100.53, 78, 100.53, 78, W - 78 * 4 - 100.53 * 3]
    s += grid_row(y, h, [L(b[0], '现付'), V(b[1], O('现付'), 'money'), L(b[2], '到付'), V(b[3], O('到付'), 'money'),
                         L(b[4], '回付'), V(b[5], O('回付'), 'money'), L(b[6], '代收货款'), V(b[7], O('代收货款'), 'money')], 'Order'); y += h
    if rebate:
        s += grid_row(y, h, [L(78, '回扣'), V(160, O('回扣'), 'money'), L(78, '回扣结算'), V(W - 78 * 2 - 160, O('回扣结算'))], 'Order'); y += h
    s += grid_row(y, h, [L(78, '回单份数'), V(160, O('回单份数') + ' 份'), L(78, '开单人'), V(W - 78 * 2 - 160, O('开单人'))], 'Order'); y += h
    s.append(memo(0, y, 78, 40, '备注', frame=15, align='haCenter', fill=15790320, bold=True))
    s.append(memo(78, y, W - 78, 40, O('备注'), frame=15, valign='vaTop')); y += 40
    s.append(memo(0, y + 6, W, 34, '托运须知：1. 托运人应如实申报货物名称、数量及价值，不得夹带违禁品。2. 保价货物按保价金额赔偿，'
                  '未保价货物按运费的三倍以内赔偿。3. 收货人凭本单及有效证件提货，回单须签字盖章后返回。',
                  size=11, valign='vaTop')); y += 44
    s.append(memo(0, y + 6, 240, 26, '发货人签字：', size=13))
    s.append(memo(240, y + 6, 240, 26, '收货人签字：', size=13))
    s.append(memo(480, y + 6, W - 480, 26, '经办人：' + O('开单人'), size=13)); y += 36
    summary_h = y

    pf = [line(0, 2, W, 0),
          memo(0, 6, 400, 18, '打印日期：[Date] [Time]', size=11),
          memo(400, 6, W - 400, 18, '第 [Page#] 页 / 共 [TotalPages#] 页', align='haRight', size=11)]
    bands = [
        band('TfrxReportTitle', 'ReportTitle1', 18.9, 122, W, title),
        band('TfrxMasterData', 'MasterData1', 166, master_h, W, rows, DataSet='Order', DataSetName='Order', RowCount=0),
        band('TfrxHeader', 'Header1', 166 + master_h + 24, 24, W, head),
        band('TfrxDetailData', 'DetailData1', 166 + master_h + 72, 22, W, det, DataSet='OrderItem', DataSetName='OrderItem', RowCount=0),
        band('TfrxFooter', 'Footer1', 166 + master_h + 118, 22, W, foot),
        band('TfrxReportSummary', 'ReportSummary1', 166 + master_h + 170, summary_h, W, s),
        band('TfrxPageFooter', 'PageFooter1', 166 + master_h + 200 + summary_h, 26, W, pf),
    ]
    return report(['Order', 'OrderItem'], portrait(), bands)


def songhuo():
    W = W_P
    O = lambda f: F('Order', f)
    title = company_header(W, '送  货  单') + [
        barcode(W - 220, 58, 220, 36, '<Order."运单号">', zoom=1.5, align='haRight'),
        memo(0, 96, 360, 22, '运单号：' + O('运单号'), size=15, bold=True, color=RED),
        memo(360, 96, W - 360, 22, '送货日期：[Date]', align='haRight')]
    rows, y, h = [], 0, 24
    rows += grid_row(y, h, [L(78, '收货方'), V(W - 78 * 2 - 170, O('收货方')), L(78, '电话'), V(170, O('收货人手机'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '送货地址'), V(W - 78, O('收货方地址'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '发货方'), V(W - 78 * 2 - 170, O('发货方')), L(78, '起运站'), V(170, O('起运站'))], 'Order'); y += h
    rows += grid_row(y, h, [L(78, '送货方式'), V(W - 78 * 2 - 170, O('送货方式')), L(78, '回单份数'), V(170, O('回单份数') + ' 份')], 'Order'); y += h
    master_h = y + 8
    cols = [(40, '序号', '[Line#]', None, 'haCenter'), (W - 40 - 90 * 4 - 100, '货物名称', F('OrderItem', '货物名称'), None, None),
            (90, '包装', F('OrderItem', '包装'), None, 'haCenter'), (90, '件数', F('OrderItem', '件数'), None, 'haRight'),
            (90, '重量', F('OrderItem', '重量'), 'num', 'haRight'), (90, '体积', F('OrderItem', '体积'), 'num', 'haRight'),
            (100, '送货费', F('OrderItem', '送货费'), 'money', 'haRight')]
    head, det, x = [], [], 0
    for w, label, text, fmt, align in cols:
        head.append(memo(x, 0, w, 24, label, frame=15, align='haCenter', fill=15790320, bold=True))
        det.append(memo(x, 0, w, 22, text, frame=15, fmt=fmt, align=align))
        x += w
    s, y = [], 0
    s += grid_row(y, 26, [L(90, '到付应收'), V(130, O('到付'), 'money'), L(90, '代收货款'), V(130, O('代收货款'), 'money'),
                          L(60, '备注'), V(W - 500, O('备注'))], 'Order'); y += 26
    s.append(memo(0, y + 20, 300, 24, '收货人签收：', size=14))
    s.append(memo(300, y + 20, 220, 24, '送货人：', size=14))
    s.append(memo(520, y + 20, W - 520, 24, '签收日期：      年    月    日', size=14))
    s.append(memo(0, y + 50, W, 20, '请当面点清货物件数及外包装，签收后视为货物完好无损。', size=11)); y += 74
    bands = [
        band('TfrxReportTitle', 'ReportTitle1', 18.9, 122, W, title),
        band('TfrxMasterData', 'MasterData1', 166, master_h, W, rows, DataSet='Order', DataSetName='Order'),
        band('TfrxHeader', 'Header1', 300, 24, W, head),
        band('TfrxDetailData', 'DetailData1', 350, 22, W, det, DataSet='OrderItem', DataSetName='OrderItem'),
        band('TfrxReportSummary', 'ReportSummary1', 400, y, W, s),
    ]
    return report(['Order', 'OrderItem'], portrait(), bands)


def shipping_list():
    W = W_P
    S = lambda f: F('saleorder', f)
    D = lambda f: F('OrderDeiail', f)
    ph = [memo(0, 0, W, 28, '[CompanyName]  发 货 清 单', align='haCenter', size=20, bold=True, font='黑体'),
          memo(0, 30, W, 18, '打印日期：[Date]', align='haRight', size=11), line(0, 50, W, 0, 2)]
    mcols = [(100, '运单号', S('运单号'), None), (80, '接单日期', '[saleorder."接单日期" #dyyyy-mm-dd]', None),
             (110, '起运站→目的网点', S('起运站') + '→' + S('目的网点'), None), (130, '发货方', S('发货方'), None),
             (130, '收货方', S('收货方'), None), (78, '付款方式', S('付款方式'), None),
             (W - 628, '总金额', S('总金额'), 'money')]
    head, master, x = [], [], 0
    for w, label, text, fmt in mcols:
        head.append(memo(x, 0, w, 22, label, frame=15, align='haCenter', fill=15790320, bold=True))
        master.append(memo(x, 0, w, 22, text, frame=15, fmt=fmt, align='haRight' if fmt else None, bold=True, size=13))
        x += w
    dcols = [(40, '', '', None), (60, '序号', '[Line#]', None), (190, '货物名称', D('货物名称'), None), (90, '包装', D('包装'), None),
             (80, '件数', D('件数'), None), (80, '重量', D('重量'), 'num'), (80, '体积', D('体积'), 'num'),
             (W - 620, '小计', D('小计'), 'money')]
    dhead, det, x = [], [], 0
    for w, label, text, fmt in dcols:
        if label:
            dhead.append(memo(x, 0, w, 20, label, frame=8, align='haCenter', size=12, color=8421504))
            det.append(memo(x, 0, w, 20, text, frame=8, fmt=fmt, align='haRight' if fmt or label == '件数' else None, size=12))
        x += w
    dfoot = [memo(40, 0, W - 40 - (W - 620), 20, '本单 [COUNT(DetailData1)] 项货物，件数 [SUM(<OrderDeiail."件数">,DetailData1)]',
                  align='haRight', size=12, sys=True),
             memo(620, 0, W - 620, 20, '[SUM(<OrderDeiail."小计">,DetailData1)]', fmt='money', align='haRight', size=12, sys=True)]
    summ = [line(0, 4, W, 0, 2),
            memo(0, 8, W / 2, 24, '共 [COUNT(MasterData1)] 票', size=14, bold=True, sys=True),
            memo(W / 2, 8, W / 2, 24, '总金额合计：[SUM(<saleorder."总金额">,MasterData1) #n%2.2n]', align='haRight', size=14,
                 bold=True, sys=True),
            memo(0, 40, W / 2, 24, '发货人签字：', size=13), memo(W / 2, 40, W / 2, 24, '承运人签字：', size=13)]
    pf = [memo(0, 4, W, 18, '第 [Page#] 页 / 共 [TotalPages#] 页', align='haCenter', size=11)]
    bands = [
        band('TfrxPageHeader', 'PageHeader1', 18.9, 52, W, ph),
        band('TfrxHeader', 'Header1', 90, 22, W, head, ReprintOnNewPage='True'),
        band('TfrxMasterData', 'MasterData1', 130, 22, W, master, DataSet='saleorder', DataSetName='saleorder'),
        band('TfrxHeader', 'Header2', 170, 20, W, dhead),
        band('TfrxDetailData', 'DetailData1', 210, 20, W, det, DataSet='OrderDeiail', DataSetName='OrderDeiail'),
        band('TfrxFooter', 'Footer1', 250, 26, W, dfoot),
        band('TfrxReportSummary', 'ReportSummary1', 300, 70, W, summ),
        band('TfrxPageFooter', 'PageFooter1', 400, 24, W, pf),
    ]
    return report(['saleorder', 'OrderDeiail'], portrait(), bands)


def statistics(title, cols, totals, W, paper):
    O = lambda f: F('Order', f)
    ph = [memo(0, 0, W, 30, '[CompanyName]  ' + title, align='haCenter', size=20, bold=True, font='黑体'),
          memo(0, 32, W, 18, '打印日期：[Date]', align='haRight', size=11)]
    fixed = sum(w for w, *_ in cols if w)
    flex = [c for c in cols if not c[0]]
    fw = (W - fixed) / len(flex) if flex else 0
    head, det, foot, x = [], [], [], 0
    first_total = None
    for w, label, field, fmt in cols:
        w = w or fw
        text = '[Line#]' if field == '#' else ('[Order."%s" #dyyyy-mm-dd]' % field if fmt == 'date' else O(field))
        head.append(memo(x, 0, w, 24, label, frame=15, align='haCenter', fill=15790320, bold=True))
        # A long name grows its row, every cell of the row with it, instead of wrapping out of sight.
        det.append(memo(x, 0, w, 20, text, frame=15, fmt=None if fmt == 'date' else fmt,
                        align='haRight' if fmt == 'money' else ('haCenter' if field == '#' else None), size=12,
                        stretch='smMaxHeight'))
        if field in totals:
            if first_total is None:
                first_total = x
            foot.append(memo(x, 0, w, 22, '[SUM(<Order."%s">,MasterData1)]' % field, frame=15, fmt='money', align='haRight',
                             bold=True, size=11, sys=True, wrap=False))
        x += w
    if first_total:
        foot.insert(0, memo(0, 0, first_total, 22, '合计（共 [COUNT(MasterData1)] 条）', frame=15, align='haCenter', bold=True,
                            size=12, sys=True))
    pf = [memo(0, 4, W, 18, '第 [Page#] 页 / 共 [TotalPages#] 页', align='haCenter', size=11)]
    bands = [
        band('TfrxPageHeader', 'PageHeader1', 18.9, 54, W, ph),
        band('TfrxHeader', 'Header1', 94, 24, W, head, ReprintOnNewPage='True'),
        band('TfrxMasterData', 'MasterData1', 140, 20, W, det, DataSet='Order', DataSetName='Order'),
    ]
    if foot:
        bands.append(band('TfrxFooter', 'Footer1', 180, 22, W, foot))
    bands.append(band('TfrxPageFooter', 'PageFooter1', 240, 24, W, pf))
    return report(['Order'], paper, bands)


MONEY = ['总金额', '现付', '到付', '回付', '代收货款', '回扣']


def order_fee():
    cols = [(40, '序号', '#', None), (86, '接单日期', '接单日期', 'date'), (96, '运单号', '运单号', None), (0, '发货方', '发货方', None),
            (80, '起运站', '起运站', None), (80, '目的网点', '目的网点', None)] + [(82, m, m, 'money') for m in MONEY]
    return statistics('客户业务量统计表', cols, MONEY, W_L, landscape())


def order_detail_fee():
    money = MONEY + ['承运费', '利润']
    cols = [(36, '序号', '#', None), (80, '接单日期', '接单日期', 'date'), (90, '运单号', '运单号', None), (0, '发货方', '发货方', None),
            (66, '起运站', '起运站', None), (66, '目的网点', '目的网点', None)] + [(70, m, m, 'money') for m in money]
    return statistics('利润统计表', cols, money, W_L, landscape())


def cust_link():
    cols = [(40, '序号', '#', None), (150, '客户名称', '客户名称', None), (86, '日期', '日期', 'date'), (0, '事项', '事项', None),
            (140, '备注', '备注', None), (70, '操作员', '操作员', None)]
    return statistics('客户联系记录', cols, [], W_P, portrait())


def label():
    """One 100 x 70 mm label per piece, for thermal label stock."""
    margin = 2
    W = (100 - 2 * margin) * PX
    P = lambda f: F('OrderPiece', f)
    H = (70 - 2 * margin) * PX - 4
    k = []
    k.append(memo(0, 0, W * 0.6, 20, '[CompanyName]', size=14, bold=True, font='黑体', wrap=False))
    k.append(memo(W * 0.6, 0, W * 0.4, 20, '[OrderPiece."接单日期" #dyyyy-mm-dd]', align='haRight', size=13, font='黑体'))
    k.append(line(0, 21, W, 0, 1.5))
    k.append(memo(0, 23, W - 118, 50, P('目的网点'), size=42, bold=True, font='黑体', wrap=False))
    k.append(memo(W - 116, 27, 116, 42, P('件号'), frame=15, align='haCenter', size=30, bold=True, font='黑体', wrap=False,
                  nm='mPiece'))
    k.append(barcode(0, 76, W, 62, '<OrderPiece."件码">', zoom=2, nm='bcNumber'))
    k.append(memo(0, 138, W, 22, P('件码'), align='haCenter', size=20, bold=True, font='黑体', wrap=False, nm='mNumber'))
    k.append(line(0, 161, W, 0, 1.5))
    k.append(memo(0, 163, W, 20, '收货人：' + P('收货方'), size=15, font='黑体', wrap=False))
    k.append(memo(0, 183, W, 20, '电　话：' + P('收货人手机隐号'), size=15, font='黑体', wrap=False))
    k.append(memo(0, 203, W, 20, '货　物：' + P('货物名称') + ' ' + P('包装'), size=15, font='黑体', wrap=False))
    k.append(memo(0, 223, W, 20, '起运站：' + P('起运站') + '　　付款：' + P('付款方式'), size=13, font='黑体', wrap=False))
    page = [('PaperWidth', 100), ('PaperHeight', 70), ('PaperSize', 256), ('LeftMargin', margin),
            ('RightMargin', margin), ('TopMargin', margin), ('BottomMargin', margin)]
    bands = [band('TfrxMasterData', 'MasterData1', 18.9, H, W, k, DataSet='OrderPiece', DataSetName='OrderPiece',
                  StartNewPage='True')]
    return report(['OrderPiece'], page, bands)


if __name__ == '__main__':
    files = {
        'SaleOrder.fr3': waybill(False), 'SaleOrder1.fr3': waybill(True), 'SongHuo.fr3': songhuo(),
        'OrderDetail.fr3': shipping_list(), 'OrderFee.fr3': order_fee(), 'OrderDetailFee.fr3': order_detail_fee(),
        'CustLinkView.fr3': cust_link(), 'Label.fr3': label(),
    }
    for fn, text in files.items():
        _count.clear()
        with open(fn, 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)
